#!/usr/bin/env python3
"""Draws the status item's monochrome icons (22 x 22) into light/ and dark/.

light/ holds dark glyphs for light panels, dark/ light glyphs for dark panels. Run it again after
changing a shape; the SVG files are kept in the repository.
"""
import math
import os

SIZE = 22
VARIANTS = {"light": "#232323", "dark": "#f2f2f2"}


def svg(body):
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{SIZE}" height="{SIZE}" '
            f'viewBox="0 0 {SIZE} {SIZE}">\n{body}</svg>\n')


def play(colour):
    return svg(f'  <path d="M7 4.5 L17.5 11 L7 17.5 Z" fill="{colour}" stroke="{colour}" '
               f'stroke-width="1.5" stroke-linejoin="round"/>\n')


def pause(colour):
    return svg(f'  <rect x="5.5" y="4.5" width="4" height="13" rx="1" fill="{colour}"/>\n'
               f'  <rect x="12.5" y="4.5" width="4" height="13" rx="1" fill="{colour}"/>\n')


def wait(colour, frame):
    # Twelve dashes around the centre, fading behind a head that turns 1/16 of a circle a frame.
    parts = []
    head = frame * 360.0 / 16
    for i in range(12):
        angle = head - i * 30.0
        opacity = max(0.15, 1.0 - i * 0.08)
        a = math.radians(angle - 90)
        x1, y1 = 11 + 4.5 * math.cos(a), 11 + 4.5 * math.sin(a)
        x2, y2 = 11 + 8.5 * math.cos(a), 11 + 8.5 * math.sin(a)
        parts.append(f'  <line x1="{x1:.2f}" y1="{y1:.2f}" x2="{x2:.2f}" y2="{y2:.2f}" stroke="{colour}" '
                     f'stroke-width="2" stroke-linecap="round" stroke-opacity="{opacity:.2f}"/>\n')
    return svg("".join(parts))


def clear(_colour):
    return svg("")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    for variant, colour in VARIANTS.items():
        folder = os.path.join(here, variant)
        os.makedirs(folder, exist_ok=True)
        icons = {"ic_play": play(colour), "ic_pause": pause(colour), "ic_clear_status": clear(colour)}
        for frame in range(16):
            icons[f"ic_wait_{frame}"] = wait(colour, frame)
        for name, text in icons.items():
            with open(os.path.join(folder, name + ".svg"), "w") as out:
                out.write(text)


if __name__ == "__main__":
    main()
