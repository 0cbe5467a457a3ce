# demo.bf - demo controller at bus address 0x36
echo Demo batch file: start
options chain-relative-to-current-file
alias power w 36 10          # "power 01" becomes "w 36 10 01"
writedelay 5
power 01                     # power on, mute off, input HDMI
# delay 0x64 = 100 ms
d 64
w 36 20 80                   # brightness 0x80
w 36 22 00dc                 # gamma 2.20 -> 00 dc
byteswap on
w 36 22 dc00                 # same bytes 00 dc, least significant first
byteswap off
w 36 30 'DEMO' 00            # 44 45 4d 4f 00
w 36 31 "AB"                 # length-prefixed: 00 02 41 42
w 36 1234L 05                # 16-bit sub-address 0x1234
# send places the text at offset 0x40 of a 256-byte image
s 36 40 "T1\r\n"
# the controller stays busy for a moment after a write: wait 0x0a = 10 ms
d 0a
r 37 1 m xxxxxxx0            # status: busy bit must be clear
sr 36 20 0 2 00 80           # read brightness back: status 00, then 80
sr 36 40 1 01 3              # temperature: parameter 01, read 3 bytes
c parts/demo-part2.bf
p Check the test pattern, type a remark and press Resume
echo Demo batch file: done
