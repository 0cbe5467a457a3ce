# demo-part2.bf - chained from demo.bf
echo In the chained file
w 36 f0                      # soft reset: sub-address only
alias mute w 36 10
mute 03                      # power on + mute
goto end
echo never reached
