#!/usr/bin/env python3
"""The graphics layer end to end: the real Lumenwick in Xvfb under openbox.

A device on a pseudo-terminal sends text and graphics commands; screenshots show the
drawing over the text at the place the layer coordinates say. A marker the device draws at
(0, 0) must stand at the harness's origin of cell (1, 1). A size query is answered on
the line, a rejected command shows as text in the copy view, "clear/reset" -> "graphics
layer" takes the drawing away, and "screen font" is driven through the font dialog with
the keyboard: a size too small, one too large for the work area, then one that fits.
"""

import re
import sys
import traceback

import harness

check = harness.check

DLE = b"\x10"
MAGENTA = (255, 0, 255)
GREEN = (0, 255, 0)
YELLOW = (255, 255, 0)
ARC_BLUE = (0, 128, 255)
WHITE = (255, 255, 255)
BLACK = (0, 0, 0)
TEXT = "text"


def is_text(p):
    return p[0] == p[1] == p[2] and p[0] > 100


def gfx(*commands):
    return b"".join(DLE + c.encode() + b"\r" for c in commands)


def query_size(device, timeout=10.0):
    """Sends the size query and returns (width, height) from the reply. The device sees
    the reply only after everything sent before it has been carried out, so it is also
    the sign that earlier drawing is done."""
    device.take()
    device.send(gfx("?"))
    m = device.expect(re.compile(rb"(\d+), (\d+)\r"), timeout)
    return int(m.group(1)), int(m.group(2))


def settled_screenshot(term, origin, shown):
    """A screenshot once the frame with the last drawing command is on the screen: the
    pump tick that drew only asked for the repaint. `shown` lists (x, y, predicate) in
    layer coordinates that hold in that frame; should they never hold, the picture is
    taken all the same and the checks tell what is wrong with it."""
    def on_screen():
        return all(predicate(term.desktop.pixels(origin[0] + x, origin[1] + y, 1, 1).pixel(0, 0))
                   for x, y, predicate in shown)
    try:
        harness.wait_until(on_screen, harness.PATIENCE, "the drawing on the screen")
    except TimeoutError:
        pass
    return term.screenshot()


def find_marker(img, around, reach=60):
    """Screen position of the marker's corner: a magenta pixel with magenta 6 pixels to its
    right and 6 below, searched near `around`. (Whether a line paints its end point is
    the rasteriser's business, so the 8-pixel arms are only trusted for 7 pixels.)"""
    ax, ay = around
    for y in range(max(ay - reach, 0), min(ay + reach, img.height - 8)):
        for x in range(max(ax - reach, 0), min(ax + reach, img.width - 8)):
            if img.pixel(x, y) == MAGENTA and img.pixel(x + 6, y) == MAGENTA and img.pixel(x, y + 6) == MAGENTA:
                return x, y
    return None


class Layer:
    """Layer coordinates to screen pixels."""

    def __init__(self, img, origin):
        self.img, self.ox, self.oy = img, origin[0], origin[1]

    def at(self, x, y):
        return self.img.pixel(self.ox + x, self.oy + y)

    def count(self, x, y, w, h, colour):
        """Pixels of the colour, or for TEXT of the grey levels white text is smoothed into."""
        match = is_text if colour is TEXT else (lambda p: p == colour)
        return self.img.count(self.ox + x, self.oy + y, w, h, match)


def drawing(term, device):
    # Text first: three rows of # (rows 9 to 11), the cursor left below them.
    device.send(b"\x1b[2J\x1b[9;1H" + (b"#" * 80 + b"\r\n") * 3)
    W, H = query_size(device)
    cw, ch = term.cell_size()
    check("the size query is answered with 80 x 24 cells of the window's font",
          (W, H) == (80 * cw, 24 * ch), "reply %d, %d; window cell %d x %d" % (W, H, cw, ch))

    y1 = 8 * ch + ch // 2  # through the middle of row 9
    device.send(gfx("CLEAR 0 0 %d %d" % (W - 1, H - 1),
                    "INK 255,0,255,1", "LINE 0,0,7,0", "LINE 0,0,0,7",
                    "LINE %d,%d,%d,%d" % (W - 8, H - 1, W - 1, H - 1),
                    "LINE %d,%d,%d,%d" % (W - 1, H - 8, W - 1, H - 1),
                    "INK 0,255,0,1", "LINE 20,%d,300,%d" % (y1, y1),
                    "INK 255,255,0,1", "LINE 400,40,520,40", "DRAWTO 520,140", "DRAWTO 400,140",
                    "DRAWTO 400,40", "FILL 460,90", "CLEAR 440,70,480,110",
                    "INK 0,128,255,2", "ARC 100,30,200,130,0,90",
                    "INK 255,255,255,1", "PLOT 350,30"))
    query_size(device)
    origin = term.screen_origin()
    # The marker first, the PLOT last.
    img = settled_screenshot(term, origin, [(0, 0, lambda p: p == MAGENTA), (350, 30, lambda p: p == WHITE)])
    if not check("the marker drawn at (0,0) stands at the harness's origin of cell (1, 1)",
                 find_marker(img, origin, reach=1) == origin,
                 "marker at %s, harness origin %s" % (find_marker(img, origin), origin)):
        term.screenshot("/tmp/test_graphics-no-marker.png")
        return None
    layer = Layer(img, origin)
    corner = [layer.at(x, y) for x, y in ((W - 2, H - 1), (W - 7, H - 1), (W - 1, H - 2), (W - 1, H - 7))]
    check("the layer is shown 1:1: the marker drawn into its bottom right corner",
          all(p == MAGENTA for p in corner), str(corner))

    green_on_line = layer.count(20, y1, 280, 1, GREEN)
    check("the green line covers the text along its length", green_on_line == 280, "%d of 280" % green_on_line)
    white_beside = layer.count(310, y1, 320, 1, TEXT)
    white_above = layer.count(20, 8 * ch, 280, y1 - 8 * ch, TEXT)
    check("the text shows where the layer is black (beside and above the line)",
          white_beside > 0 and white_above > 0, "%d and %d text pixels" % (white_beside, white_above))

    inside = layer.count(401, 41, 119, 99, YELLOW)
    cleared = layer.count(440, 70, 41, 41, YELLOW)
    check("FILL fills the closed box and CLEAR cuts a black block out of it",
          inside == 119 * 99 - 41 * 41 and cleared == 0 and layer.at(460, 90) == BLACK,
          "%d yellow inside, %d in the cleared block" % (inside, cleared))
    check("FILL stays inside the box", layer.count(380, 150, 160, 20, YELLOW) == 0
          and layer.count(300, 40, 90, 100, YELLOW) == 0)

    def arc_near(x, y):
        return layer.count(x - 4, y - 4, 9, 9, ARC_BLUE)
    # Bearings clockwise from 12 o'clock: 0 to 90 is the upper right quarter.
    on = [arc_near(150, 30), arc_near(185, 45), arc_near(200, 80)]
    off = [arc_near(150, 130), arc_near(115, 115), arc_near(100, 80)]
    check("ARC 0 to 90 draws the upper right quarter only", all(on) and not any(off),
          "on %s, off %s" % (on, off))

    neighbours = [layer.at(350 + dx, 30 + dy) for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1))]
    check("PLOT sets exactly one pixel", layer.at(350, 30) == WHITE and all(p == BLACK for p in neighbours),
          "%s, neighbours %s" % (layer.at(350, 30), neighbours))

    # Black ink erases: the text comes back under the first half of the line.
    device.send(gfx("INK 0,0,0,1", "LINE 20,%d,160,%d" % (y1, y1)))
    query_size(device)
    layer = Layer(settled_screenshot(term, origin, [(20, y1, lambda p: p != GREEN), (159, y1, lambda p: p != GREEN)]),
                  origin)
    counts = (layer.count(20, y1, 140, 1, GREEN), layer.count(20, y1, 140, 1, TEXT),
              layer.count(170, y1, 130, 1, GREEN))
    check("a black line lets the text show through again",
          counts[0] == 0 and counts[1] > 0 and counts[2] == 130,
          "green %d, text %d under the black line; green %d of 130 beyond it" % counts)

    term.choose("clear/reset", "graphics layer")
    layer = Layer(settled_screenshot(term, origin, [(0, 0, lambda p: p != MAGENTA), (200, y1, lambda p: p != GREEN)]),
                  origin)
    drawn = sum(layer.count(0, 0, W, H, c) for c in (GREEN, YELLOW, MAGENTA, ARC_BLUE))
    check('"clear/reset" -> "graphics layer" takes the drawing away and leaves the text',
          drawn == 0 and layer.count(20, y1, 600, 1, TEXT) > 0, "%d drawn pixels left" % drawn)
    return origin


def rejected(term, device):
    device.send(b"\x1b[14;1H" + gfx("L10,20,30,40"))
    try:
        text = term.wait_screen_text("L10,20,30,40")
        check("a rejected command is shown as text", True)
    except TimeoutError as e:
        check("a rejected command is shown as text", False, str(e))


def font_dialog(term):
    """Opens "screen font" and returns the dialog's window."""
    before = set(term.windows())
    term.choose("screen font")
    return harness.wait_until(lambda: [w for w in term.windows(r"^Select Font$") if w not in before], harness.PATIENCE,
                              "the font dialog")[0]


def choose_size(term, points):
    dialog = font_dialog(term)
    term.activate(dialog)
    term.key("alt+s", "ctrl+a", window=dialog)  # the size field
    term.type(str(points), window=dialog)
    term.key("Return", window=dialog)
    term.wait_gone(dialog)


def work_area(desktop):
    out = desktop.run("xprop", "-root", "_NET_WORKAREA")
    m = re.search(r"=\s*(\d+), (\d+), (\d+), (\d+)", out)
    return (int(m.group(3)), int(m.group(4))) if m else (desktop.width, desktop.height)


def fixed_size(term):
    """(minimum, maximum) size hints of the main window."""
    out = term.desktop.run("xprop", "-id", str(term.window), "WM_NORMAL_HINTS")
    mins = re.search(r"minimum size: (\d+) by (\d+)", out)
    maxs = re.search(r"maximum size: (\d+) by (\d+)", out)
    return (mins and (int(mins.group(1)), int(mins.group(2))), maxs and (int(maxs.group(1)), int(maxs.group(2))))


def screen_font(term, device):
    size_before = term.geometry()[2:]

    choose_size(term, 6)
    try:
        message = term.read_message()
        check('a font 6 points high is refused as "too small"',
              message.strip() == "Selected font size is too small", repr(message))
    except Exception as e:
        check('a font 6 points high is refused as "too small"', False, str(e))
    check("the window keeps its size after the refusal", term.geometry()[2:] == size_before)

    choose_size(term, 28)
    try:
        message = term.read_message()
        m = re.search(r"need: (\d+) x (\d+) pixels\s*\n\s*have: (\d+) x (\d+) pixels", message)
        area = work_area(term.desktop)
        ok = (m is not None and "Selected font size is too large" in message
              and (int(m.group(3)), int(m.group(4))) == area
              and (int(m.group(1)) > area[0] or int(m.group(2)) > area[1]))
        check('a font 28 points high is refused as "too large" with need and have', ok,
              repr(message) + " work area %r" % (area,))
    except Exception as e:
        check('a font 28 points high is refused as "too large" with need and have', False, str(e))
    check("the window keeps its size after the second refusal", term.geometry()[2:] == size_before)

    choose_size(term, 10)
    try:
        harness.wait_until(lambda: term.geometry()[2:] != size_before, harness.PATIENCE, "the window to resize")
    except TimeoutError:
        pass
    width, height = term.geometry()[2:]
    W, H = query_size(device)
    check("a font that fits resizes the window around the new layers",
          (width, height) == (W + 4, H + 20) and W % 80 == 0 and H % 24 == 0 and W // 80 >= 8
          and (width, height) != size_before, "window %dx%d, layer %dx%d" % (width, height, W, H))
    minimum, maximum = fixed_size(term)
    check("the window can no longer be resized", minimum == maximum == (width, height),
          "min %r max %r" % (minimum, maximum))
    text = term.screen_text()
    check("the terminal was reset: the text is gone", "#" not in text and "L10" not in text, repr(text[:200]))


def main():
    if harness.skipped():
        return 0
    desktop = harness.Desktop()
    device = None
    term = None
    try:
        device = harness.Device()
        term = harness.Lumenwick(desktop)
        term.connect(device.path + ":115200")
        term.wait_title("%s:115200   %s" % (device.path, harness.OFFLINE_CAPTION))
        drawing(term, device)
        rejected(term, device)
        screen_font(term, device)
        rc = term.exit()
        check('"exit" ends the program with status 0', rc == 0, "status %r" % rc)
    except Exception:
        traceback.print_exc()
        check("the scenario ran to its end", False)
    finally:
        if term:
            term.kill()
        if device:
            device.close()
        desktop.stop()
    return harness.summary()


if __name__ == "__main__":
    sys.exit(main())
