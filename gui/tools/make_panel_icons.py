# Draws the print settings panel's 16 x 16 icons and writes them as PNG files
# (lock, hcenter, vcenter, eyedropper); their bytes are carried in
# gui/src/printsettings/print_settings_icons.cpp.
import zlib, struct
def png(rows, palette):
    h=len(rows); w=len(rows[0])
    raw=b''
    for r in rows:
        raw+=b'\x00'+b''.join(bytes(palette[c]) for c in r)
    def chunk(t,d): return struct.pack('>I',len(d))+t+d+struct.pack('>I',zlib.crc32(t+d)&0xffffffff)
    return b'\x89PNG\r\n\x1a\n'+chunk(b'IHDR',struct.pack('>IIBBBBB',w,h,8,6,0,0,0))+chunk(b'IDAT',zlib.compress(raw,9))+chunk(b'IEND',b'')
P={'.':(0,0,0,0),'#':(40,40,40,255),'o':(200,160,40,255),'b':(40,90,200,255),'g':(120,120,120,255),'w':(255,255,255,255),'r':(190,40,40,255)}
lock=[
"................",
".....######.....",
"....##....##....",
"....#......#....",
"....#......#....",
"....#......#....",
"...##########...",
"...#oooooooo#...",
"...#oooooooo#...",
"...#ooo##ooo#...",
"...#ooo##ooo#...",
"...#oooo#ooo#...",
"...#oooooooo#...",
"...##########...",
"................",
"................"]
hc=[
".......#........",
".......#........",
"..bbbbbbbbbbbb..",
"..bbbbbbbbbbbb..",
".......#........",
".......#........",
"....bbbbbbbb....",
"....bbbbbbbb....",
".......#........",
".......#........",
"..bbbbbbbbbbbb..",
"..bbbbbbbbbbbb..",
".......#........",
".......#........",
".......#........",
"................"]
vc=[list(r) for r in hc]
vc=["".join(hc[15-x][y] if False else hc[x][y] for x in range(16)) for y in range(16)]
eye=[
"............###.",
"...........#####",
"..........######",
".........#####..",
"........r####...",
".......r#r##....",
"......r#r.#.....",
".....r#r........",
"....r#r.........",
"...r#r..........",
"..r#r...........",
"..rr............",
".r..............",
".r..............",
"................",
"................"]
for name,rows in [('lock',lock),('hcenter',hc),('vcenter',vc),('eyedropper',eye)]:
    d=png(rows,P)
    open(name+'.png','wb').write(d)
    print(name,len(d))
