#!/bin/sh
# windows-text.sh OUTPUT: the UTF-8 text on standard input as a Windows text
# file: CR LF line ends, UTF-16LE after its byte-order mark. Both Notepad and
# cmd's "type" read that form as Unicode ("type" shows UTF-8 or any other
# 8-bit text in the console's code page, so "■" would show as "Γûá").
set -e
{
  printf '\377\376'
  sed 's/$/\r/' | iconv -f UTF-8 -t UTF-16LE
} >"$1"
