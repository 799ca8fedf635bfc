#!/usr/bin/env bash
# Writes the image files the simulated board is brought up with, under a
# program's base name, into a folder:
#
#   make-images.sh FOLDER BASENAME
#
# The simulated board takes any contents: each logic and firmware image is a
# line that says what it stands for. The J11 memory image is a small PDP-11
# program (loaded at PDP-11 address 0) that types a greeting on the console
# terminal's transmitter at 177564/177566 and halts.
set -euo pipefail
folder=${1:?usage: make-images.sh FOLDER BASENAME}
base=${2:?usage: make-images.sh FOLDER BASENAME}
mkdir -p "$folder"

image() {  # extension, what it stands for
  printf 'Corvan simulated board: %s\r\n' "$2" > "$folder/$base.$1"
}
image BIN "firmware image"
image X86 "x86 program"
image DEB "x86 program for debugging"
image ULD "microcode loader image"
image UCO "microcode image"
image IOT "I/O type table"
image UMR "Unibus map logic image"
image CLD "bus adapter cache loader image"
image FWQ "Qbus adapter interface image"
image FWU "Unibus adapter interface image"

# PDP-11 words, little-endian, from address 0.
words=(
  012706 001000  #  0: MOV #1000,SP
  012701 000040  #  4: MOV #MESSAGE,R1
  112100         # 10: loop: MOVB (R1)+,R0
  001406         # 12: BEQ done
  105737 177564  # 14: wait: TSTB @#177564   transmitter ready?
  100375         # 20: BPL wait
  110037 177566  # 22: MOVB R0,@#177566
  000770         # 26: BR loop
  000000         # 30: done: HALT
  000777         # 32: BR .
  000000 000000  # 34
)
{
  for word in "${words[@]}"; do
    value=$((8#$word))
    printf "\\x$(printf %02x $((value & 255)))\\x$(printf %02x $((value >> 8)))"
  done
  printf 'Hello from the J11\r\n\0\0'  # 40: MESSAGE
} > "$folder/$base.J11"
