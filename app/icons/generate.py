#!/usr/bin/env python3
"""Draws the status item's icons (22 x 22) into status/.

One set serves light and dark panels alike: a dark glyph inside a light outline, so either the
glyph or its outline stands out (at least 3:1) against any panel colour. Each icon is written twice,
as "<name>.svg" and as "<name>-symbolic.svg"; the panel is handed the symbolic name, so a host that
recolours symbolic icons to its own text colour does so (GTK fills every shape with that colour;
Plasma recolours the "ColorScheme-Text" class), and any other host shows the two tones as drawn.
Run it again after changing a shape; the SVG files are kept in the repository.
"""
import math
import os

SIZE = 22
GLYPH = "#262626"
OUTLINE = "#F5F5F5"
OUTLINE_WIDTH = 3.0  # drawn behind the glyph, so 1.5 of it shows outside the glyph's edge


def svg(shapes):
    """`shapes` is a list of (element name, attributes) drawn as outline first, then glyph."""
    outline = []
    glyph = []
    for element, attributes, stroked in shapes:
        if stroked:
            # A stroked shape (a dash): its outline is the same line, wider.
            width = float(attributes.pop("stroke-width"))
            opacity = attributes.pop("stroke-opacity", "1")
            common = " ".join(f'{k}="{v}"' for k, v in attributes.items())
            outline.append(f'  <{element} {common} stroke="{OUTLINE}" stroke-opacity="{opacity}" '
                           f'stroke-width="{width + OUTLINE_WIDTH:.1f}" stroke-linecap="round"/>\n')
            glyph.append(f'  <{element} class="ColorScheme-Text" {common} stroke="currentColor" '
                         f'stroke-opacity="{opacity}" stroke-width="{width:.1f}" stroke-linecap="round"/>\n')
        else:
            common = " ".join(f'{k}="{v}"' for k, v in attributes.items())
            outline.append(f'  <{element} {common} fill="{OUTLINE}" stroke="{OUTLINE}" '
                           f'stroke-width="{OUTLINE_WIDTH}" stroke-linejoin="round"/>\n')
            glyph.append(f'  <{element} class="ColorScheme-Text" {common} fill="currentColor"/>\n')
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{SIZE}" height="{SIZE}" '
            f'viewBox="0 0 {SIZE} {SIZE}" color="{GLYPH}">\n'
            f'  <style type="text/css" id="current-color-scheme">.ColorScheme-Text {{ color:{GLYPH}; }}</style>\n'
            + "".join(outline) + "".join(glyph) + '</svg>\n')


def play():
    return svg([("path", {"d": "M6.4 3.8 Q6.4 3.2 7 3.5 L18 10.4 Q18.6 11 18 11.6 L7 18.5 Q6.4 18.8 6.4 18.2 Z"},
                 False)])


def pause():
    return svg([("rect", {"x": "5.5", "y": "4.5", "width": "4", "height": "13", "rx": "1"}, False),
                ("rect", {"x": "12.5", "y": "4.5", "width": "4", "height": "13", "rx": "1"}, False)])


def wait(frame):
    # Twelve dashes around the centre, fading behind a head that turns 1/16 of a circle a frame.
    shapes = []
    head = frame * 360.0 / 16
    for i in range(12):
        angle = head - i * 30.0
        opacity = max(0.15, 1.0 - i * 0.08)
        a = math.radians(angle - 90)
        x1, y1 = 11 + 4.5 * math.cos(a), 11 + 4.5 * math.sin(a)
        x2, y2 = 11 + 8.0 * math.cos(a), 11 + 8.0 * math.sin(a)
        shapes.append(("line", {"x1": f"{x1:.2f}", "y1": f"{y1:.2f}", "x2": f"{x2:.2f}", "y2": f"{y2:.2f}",
                                "stroke-width": "2", "stroke-opacity": f"{opacity:.2f}"}, True))
    return svg(shapes)


def clear():
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{SIZE}" height="{SIZE}" '
            f'viewBox="0 0 {SIZE} {SIZE}"></svg>\n')


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    folder = os.path.join(here, "status")
    os.makedirs(folder, exist_ok=True)
    icons = {"ic_play": play(), "ic_pause": pause(), "ic_clear_status": clear()}
    for frame in range(16):
        icons[f"ic_wait_{frame}"] = wait(frame)
    for name, text in icons.items():
        for file_name in (name, name + "-symbolic"):
            with open(os.path.join(folder, file_name + ".svg"), "w") as out:
                out.write(text)


if __name__ == "__main__":
    main()
