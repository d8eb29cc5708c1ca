#!/usr/bin/env python3
"""Writes the device list's face pictures (skin/common/device_ico/<family>_device_<state>.png).

Each picture is an SVG drawn here and rendered at twice the face's 44 px by render_svg (a small
Qt program beside this script):

    g++ -O1 -fPIC -o /tmp/render_svg scripts/device_icons/render_svg.cpp \\
        $(pkg-config --cflags --libs Qt6Svg Qt6Gui)
    python3 scripts/device_icons/make_icons.py /tmp/render_svg
"""
import subprocess
import sys
import tempfile
from pathlib import Path

GLYPHS = {
    # A mouse seen from above: shell, button split and wheel.
    "ms": """<path d="M22 9 C29 9 32 14 32 20 L32 27 C32 33 28 36 22 36 C16 36 12 33 12 27 L12 20
             C12 14 15 9 22 9 Z" fill="none" stroke="{ink}" stroke-width="2"/>
             <path d="M22 9.5 L22 20 M12.5 20.5 L31.5 20.5" stroke="{ink}" stroke-width="1.6"/>
             <rect x="20.6" y="13" width="2.8" height="5" rx="1.4" fill="{accent}"/>""",
    # A keyboard: case and three rows of keys.
    "kb": """<rect x="7" y="14" width="30" height="17" rx="3" fill="none" stroke="{ink}" stroke-width="2"/>
             {keys}""",
    # A headset: headband, two ear cups and the microphone arm.
    "hd": """<path d="M11 25 L11 21 C11 14 16 10 22 10 C28 10 33 14 33 21 L33 25" fill="none"
             stroke="{ink}" stroke-width="2"/>
             <rect x="8" y="23" width="7" height="11" rx="3" fill="none" stroke="{ink}" stroke-width="2"/>
             <rect x="29" y="23" width="7" height="11" rx="3" fill="none" stroke="{ink}" stroke-width="2"/>
             <path d="M11.5 34 C12 37 15 38 19 38" fill="none" stroke="{ink}" stroke-width="1.6"/>
             <circle cx="20" cy="38" r="1.6" fill="{accent}"/>""",
    # A mousepad: the pad with its lit edge and the cable's entry.
    "hard_mp": """<rect x="7" y="12" width="30" height="20" rx="3" fill="none" stroke="{accent}" stroke-width="2"/>
             <rect x="11" y="16" width="22" height="12" rx="1.5" fill="none" stroke="{ink}" stroke-width="1.2"/>
             <path d="M22 12 L22 8" stroke="{ink}" stroke-width="1.6"/>""",
}
KB_KEYS = "".join(
    f'<rect x="{10 + 4 * c}" y="{17 + 4 * r}" width="2.6" height="2.4" rx="0.6" fill="{{ink}}"/>'
    for r in range(2) for c in range(7)) + '<rect x="14" y="25" width="16" height="2.4" rx="0.8" fill="{accent}"/>'

STATES = {
    "normal": dict(bg="#1d2027", border="#2c3039", ink="#9a9fab", accent="#9a9fab", sync=False),
    "selected": dict(bg="#2a1d22", border="#ff3b4e", ink="#ffffff", accent="#ff3b4e", sync=False),
    "synchro_normal": dict(bg="#1d2027", border="#2c3039", ink="#9a9fab", accent="#9a9fab", sync=True),
    "synchro_selected": dict(bg="#2a1d22", border="#ff3b4e", ink="#ffffff", accent="#ff3b4e", sync=True),
}


def svg(family, state):
    s = STATES[state]
    glyph = GLYPHS[family].replace("{keys}", KB_KEYS).format(ink=s["ink"], accent=s["accent"])
    # Synchronised lighting: a small ring of light in the corner.
    sync = ('<circle cx="36" cy="8" r="4" fill="none" stroke="#ff3b4e" stroke-width="1.6"/>'
            '<circle cx="36" cy="8" r="1.5" fill="#ff3b4e"/>') if s["sync"] else ""
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="88" height="88" viewBox="0 0 44 44">'
            f'<rect x="0.5" y="0.5" width="43" height="43" rx="10" fill="{s["bg"]}" '
            f'stroke="{s["border"]}" stroke-width="1"/>{glyph}{sync}</svg>')


def main():
    renderer = sys.argv[1]
    out = Path(__file__).resolve().parents[2] / "skin" / "common" / "device_ico"
    out.mkdir(parents=True, exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        for family in GLYPHS:
            for state in STATES:
                source = Path(tmp) / f"{family}_{state}.svg"
                source.write_text(svg(family, state), encoding="utf-8")
                subprocess.run([renderer, str(source), str(out / f"{family}_device_{state}.png"),
                                "88"], check=True)


if __name__ == "__main__":
    main()
