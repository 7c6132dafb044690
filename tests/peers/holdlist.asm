; HOLDLIST.COM: holds a module list open as the game's own programs do (compatibility mode,
; read/write), then adds a line at its end, as a game node under an emulator would.
;
;   HOLDLIST SECONDS PATH [E]
;
; Once PATH is open it creates READY.TXT in the current directory (FAILED.TXT holding the
; DOS error code when the open is refused), then waits until GO.TXT appears there or SECONDS
; pass, appends its line, closes the list and exits (code 0, or 1 when a step failed).
; With E it goes to the end as soon as the list is open, and later writes its line at the
; end it noted then, as a node does that opened the list before it had a line to add.
; Assemble with: nasm -f bin -o HOLDLIST.COM holdlist.asm

        cpu     8086
        org     100h

start:
        mov     si, 81h                 ; command tail, ended by CR
        call    skip_spaces
        xor     bx, bx
.digit:
        lodsb
        cmp     al, '0'
        jb      .number_done
        cmp     al, '9'
        ja      .number_done
        sub     al, '0'
        xor     ah, ah
        push    ax
        mov     ax, 10
        mul     bx
        pop     bx
        add     bx, ax                  ; bx = bx * 10 + digit
        jmp     .digit
.number_done:
        dec     si
        ; 18.2 ticks a second: the limit in ticks is seconds * 182 / 10.
        mov     ax, bx
        mov     cx, 182
        mul     cx
        mov     cx, 10
        div     cx
        mov     [limit], ax

        call    skip_spaces
        mov     [path], si
.path_char:
        lodsb
        cmp     al, 0Dh
        je      .path_end
        cmp     al, ' '
        je      .path_end
        jmp     .path_char
.path_end:
        mov     al, [si-1]
        mov     byte [si-1], 0
        cmp     al, ' '
        jne     .open
        call    skip_spaces
        mov     al, [si]
        or      al, 20h                 ; either case
        cmp     al, 'e'
        jne     .open
        mov     byte [noted], 1
.open:

        mov     ax, 3D02h               ; open, read/write, compatibility mode
        mov     dx, [path]
        int     21h
        jc      refused
        mov     [handle], ax
        cmp     byte [noted], 0
        je      .ready
        call    to_end
.ready:
        mov     dx, ready_name
        call    make_marker

        ; Wait, a timer tick at a time, for GO.TXT or the limit.
        mov     ah, 0
        int     1Ah
        mov     [last], dx
.wait:
        mov     ax, 4300h               ; GO.TXT there yet?
        mov     dx, go_name
        int     21h
        jnc     .go
        mov     ax, [elapsed]
        cmp     ax, [limit]
        jae     .go
        sti
        hlt
        mov     ah, 0
        int     1Ah
        mov     ax, dx
        sub     ax, [last]
        mov     [last], dx
        cmp     ax, 100                 ; the count went back (midnight): one tick
        jbe     .count
        mov     ax, 1
.count:
        add     [elapsed], ax
        jmp     .wait

.go:
        cmp     byte [noted], 0
        jne     .write                  ; where the end was at the open
        call    to_end
.write:
        mov     ah, 40h
        mov     bx, [handle]
        mov     cx, line_end - line
        mov     dx, line
        int     21h
        jc      failed
        cmp     ax, line_end - line
        jne     failed
        mov     ah, 3Eh
        mov     bx, [handle]
        int     21h
        jc      failed
        mov     ax, 4C00h
        int     21h

refused:
        ; FAILED.TXT holds the error code as two digits.
        mov     bl, 10
        div     bl
        add     ax, '00'
        mov     [code], ax
        mov     ah, 3Ch
        xor     cx, cx
        mov     dx, failed_name
        int     21h
        jc      failed
        mov     bx, ax
        mov     ah, 40h
        mov     cx, 2
        mov     dx, code
        int     21h
        mov     ah, 3Eh
        int     21h
failed:
        mov     ax, 4C01h
        int     21h

to_end:
        mov     ax, 4202h
        mov     bx, [handle]
        xor     cx, cx
        xor     dx, dx
        int     21h
        jc      failed
        ret

; Creates the empty file named at DS:DX.
make_marker:
        mov     ah, 3Ch
        xor     cx, cx
        int     21h
        jc      failed
        mov     bx, ax
        mov     ah, 3Eh
        int     21h
        ret

skip_spaces:
        cmp     byte [si], ' '
        jne     .done
        inc     si
        jmp     skip_spaces
.done:
        ret

ready_name      db      'READY.TXT', 0
failed_name     db      'FAILED.TXT', 0
go_name         db      'GO.TXT', 0
line            db      'Peer module|C:\PEER\PEER.EXE *', 13, 10
line_end:
limit           dw      0
elapsed         dw      0
last            dw      0
handle          dw      0
path            dw      0
code            dw      0
noted           db      0
