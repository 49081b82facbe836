#!/usr/bin/env python3
# Draws the program's icons and writes them as XPM pictures into ui/icons.cc.
# Run it from the top of the repository after changing a picture:
#   python3 ui/icons/make_icons.py > ui/icons.cc
# With --svg it writes the application icon as an SVG picture instead, from
# which the build makes the desktop's icons of every size:
#   python3 ui/icons/make_icons.py --svg > ui/icons/quillmark.svg
import math
import sys

def canvas(w, h):
    return [[' '] * w for _ in range(h)]

def put(c, x, y, ch):
    if 0 <= y < len(c) and 0 <= x < len(c[0]):
        c[y][x] = ch

def rect(c, x0, y0, x1, y1, ch):
    for y in range(y0, y1 + 1):
        for x in range(x0, x1 + 1):
            put(c, x, y, ch)

def line(c, x0, y0, x1, y1, ch, width=1):
    n = max(abs(x1 - x0), abs(y1 - y0), 1)
    for i in range(n + 1):
        x = x0 + (x1 - x0) * i / n
        y = y0 + (y1 - y0) * i / n
        for dx in range(width):
            for dy in range(width):
                put(c, int(round(x)) + dx, int(round(y)) + dy, ch)

def polygon(c, pts, ch):
    h = len(c)
    for y in range(h):
        yc = y + 0.5
        xs = []
        for i in range(len(pts)):
            (x0, y0), (x1, y1) = pts[i], pts[(i + 1) % len(pts)]
            if (y0 <= yc < y1) or (y1 <= yc < y0):
                xs.append(x0 + (yc - y0) * (x1 - x0) / (y1 - y0))
        xs.sort()
        for a, b in zip(xs[0::2], xs[1::2]):
            for x in range(int(math.ceil(a - 0.5)), int(math.floor(b - 0.5)) + 1):
                put(c, x, y, ch)

def arc(c, cx, cy, r, a0, a1, ch, width=2):
    steps = int(abs(a1 - a0) * r) + 8
    for i in range(steps + 1):
        a = math.radians(a0 + (a1 - a0) * i / steps)
        for w in range(width):
            put(c, int(round(cx + (r - w) * math.cos(a))), int(round(cy - (r - w) * math.sin(a))), ch)

def xpm(name, c, colors):
    h, w = len(c), len(c[0])
    used = sorted({ch for row in c for ch in row})
    lines = ['"%d %d %d 1",' % (w, h, len(used))]
    for ch in used:
        lines.append('"%s c %s",' % (ch, colors[ch]))
    for i, row in enumerate(c):
        lines.append('"%s"%s' % (''.join(row), ',' if i < h - 1 else ''))
    return 'const char* const %s[] = {\n    %s};\n' % (name, '\n    '.join(lines))

COLORS = {' ': 'None', 'y': '#FFFF28', 'Y': '#C8C800', 'w': '#FFFFFF', 'g': '#225722',
          'G': '#3C8C3C', 'k': '#102810', 'l': '#BFFFBF', 'b': '#6B4A1E', 'B': '#A07840',
          'r': '#C03020'}

def pause():
    c = canvas(20, 16)
    rect(c, 5, 2, 8, 13, 'y')
    rect(c, 11, 2, 14, 13, 'y')
    return c

def resume():
    c = canvas(20, 16)
    polygon(c, [(5, 1.5), (5, 14.5), (16, 8)], 'g')
    polygon(c, [(6.5, 4.5), (6.5, 11.5), (12.5, 8)], 'G')
    return c

def reconnect():
    c = canvas(20, 16)
    arc(c, 9.5, 7.5, 6, 40, 170, 'y')
    arc(c, 9.5, 7.5, 6, 220, 350, 'y')
    polygon(c, [(1, 6), (7, 6), (4, 10)], 'y')       # arrow head of the upper arc
    polygon(c, [(12, 9), (18, 9), (15, 5)], 'y')     # arrow head of the lower arc
    return c

def openfile():
    c = canvas(20, 16)
    polygon(c, [(4, 0.5), (12, 0.5), (16, 4.5), (16, 15.5), (4, 15.5)], 'w')
    polygon(c, [(12, 0.5), (12, 4.5), (16, 4.5)], 'Y')
    for y in (6, 9, 12):
        line(c, 6, y, 13, y, 'G')
    polygon(c, [(8, 5), (8, 13), (14, 9)], 'g')
    return c

def reveal():
    c = canvas(20, 16)
    polygon(c, [(1, 3), (7, 3), (9, 5), (18, 5), (18, 14), (1, 14)], 'Y')
    polygon(c, [(1, 7), (18, 7), (18, 14), (1, 14)], 'y')
    line(c, 1, 7, 18, 7, 'k')
    polygon(c, [(12.5, 8.5), (12.5, 13.5), (16.5, 11)], 'g')
    return c

# The application icon on a 32 x 32 grid, scaled by s: a feather from lower left
# to upper right with its shaft, and a down arrow (what the quill writes is
# fetched). One list of shapes serves the pictures in icons.cc and the SVG.
def quill_shapes(s, bg):
    shapes = []
    if bg:
        shapes.append(('polygon', [(1 * s, 1 * s), (31 * s, 1 * s), (31 * s, 31 * s), (1 * s, 31 * s)], 'l'))
    shapes.append(('polygon', [(6 * s, 24 * s), (12 * s, 12 * s), (22 * s, 4 * s), (29 * s, 2 * s),
                               (27 * s, 9 * s), (19 * s, 19 * s), (9 * s, 25 * s)], 'g'))
    shapes.append(('polygon', [(9 * s, 22 * s), (14 * s, 13 * s), (22 * s, 7 * s), (26 * s, 5 * s),
                               (24 * s, 9 * s), (17 * s, 17 * s)], 'G'))
    shapes.append(('line', (int(4 * s), int(28 * s), int(26 * s), int(5 * s)), 'k', max(1, int(s))))
    shapes.append(('polygon', [(17 * s, 22 * s), (29 * s, 22 * s), (23 * s, 30 * s)], 'r'))
    shapes.append(('rect', (int(21 * s), int(15 * s), int(25 * s) - 1, int(22 * s)), 'r'))
    return shapes

def quill(size, bg):
    c = canvas(size, size)
    for shape in quill_shapes(size / 32.0, bg):
        if shape[0] == 'polygon':
            polygon(c, shape[1], shape[2])
        elif shape[0] == 'line':
            line(c, *shape[1], shape[2], shape[3])
        else:
            rect(c, *shape[1], shape[2])
    return c

# The same shapes as an SVG picture on the 32 x 32 grid. A pixel (x, y) of the
# raster covers the square from (x, y) to (x + 1, y + 1), so a line through
# pixels runs through their centres and a rectangle of pixels ends one further.
def quill_svg():
    out = ['<?xml version="1.0" encoding="UTF-8"?>',
           '<svg xmlns="http://www.w3.org/2000/svg" width="32" height="32" viewBox="0 0 32 32">']
    for shape in quill_shapes(1, True):
        color = COLORS[shape[2]]
        if shape[0] == 'polygon':
            pts = ' '.join('%g,%g' % pt for pt in shape[1])
            out.append('  <polygon points="%s" fill="%s"/>' % (pts, color))
        elif shape[0] == 'line':
            x0, y0, x1, y1 = shape[1]
            out.append('  <line x1="%g" y1="%g" x2="%g" y2="%g" stroke="%s" stroke-width="%g" '
                       'stroke-linecap="round"/>' % (x0 + .5, y0 + .5, x1 + .5, y1 + .5, color,
                                                     shape[3] * 1.2))
        else:
            x0, y0, x1, y1 = shape[1]
            out.append('  <rect x="%g" y="%g" width="%g" height="%g" fill="%s"/>'
                       % (x0, y0, x1 - x0 + 1, y1 - y0 + 1, color))
    out.append('</svg>')
    return '\n'.join(out) + '\n'

if sys.argv[1:] == ['--svg']:
    sys.stdout.write(quill_svg())
    sys.exit(0)

print('// icons.cc: the pictures of the program\'s icons, as XPM text. Made by')
print('// ui/icons/make_icons.py; change the drawing there and write this file again.')
print()
print('#include "ui/icons.h"')
print()
print(xpm('kXpmApplication', quill(32, True), COLORS))
print(xpm('kXpmAbout', quill(32, False), COLORS))
print(xpm('kXpmReconnect', reconnect(), COLORS))
print(xpm('kXpmOpenFile', openfile(), COLORS))
print(xpm('kXpmReveal', reveal(), COLORS))
print(xpm('kXpmPause', pause(), COLORS))
print(xpm('kXpmResume', resume(), COLORS), end='')
