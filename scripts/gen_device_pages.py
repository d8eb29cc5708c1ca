#!/usr/bin/env python3
"""Writes the device page layouts (Qt Designer XML in .xml files under skin/XML/DeviceXml/).

The keyboard page is a 61-key (60 %) keyboard: one DeviceKeyButton per key, named "key_" and
the key's logical number, with its light named in the user data ("light_" and the same
number). One key unit is 38 px, so that the page, with its panels below the keys, fits the
main window's page area (PAGE_WIDTH x PAGE_HEIGHT). Run from the repository root:

    python3 scripts/gen_device_pages.py
"""
import sys
from pathlib import Path
from xml.sax.saxutils import escape

UNIT = 38
GAP = 4
PAD = 12
# The main window's page area at 96 DPI: 800 x 572 less the side panel, title bar and status line.
PAGE_WIDTH = 640
PAGE_HEIGHT = 514
PAGE_MARGIN_X = 14
PAGE_MARGIN_Y = 12
PANEL_MIN_HEIGHT = 0  # the panels take the height the page leaves them

# (logical key, legend, upper legend, width in units), row by row.
KEYBOARD_ROWS = [
    [(0, "Esc", "", 1), (22, "1", "!", 1), (23, "2", "@", 1), (24, "3", "#", 1),
     (25, "4", "$", 1), (26, "5", "%", 1), (27, "6", "^", 1), (28, "7", "&", 1),
     (29, "8", "*", 1), (30, "9", "(", 1), (31, "0", ")", 1), (32, "-", "_", 1),
     (33, "=", "+", 1), (34, "Backspace", "", 2)],
    [(42, "Tab", "", 1.5), (43, "Q", "", 1), (44, "W", "", 1), (45, "E", "", 1),
     (46, "R", "", 1), (47, "T", "", 1), (48, "Y", "", 1), (49, "U", "", 1), (50, "I", "", 1),
     (51, "O", "", 1), (52, "P", "", 1), (53, "[", "{", 1), (54, "]", "}", 1),
     (55, "\\", "|", 1.5)],
    [(63, "Caps", "", 1.75), (64, "A", "", 1), (65, "S", "", 1), (66, "D", "", 1),
     (67, "F", "", 1), (68, "G", "", 1), (69, "H", "", 1), (70, "J", "", 1), (71, "K", "", 1),
     (72, "L", "", 1), (73, ";", ":", 1), (74, "'", "\"", 1), (75, "Enter", "", 2.25)],
    [(84, "Shift", "", 2.25), (85, "Z", "", 1), (86, "X", "", 1), (87, "C", "", 1),
     (88, "V", "", 1), (89, "B", "", 1), (90, "N", "", 1), (91, "M", "", 1),
     (92, ",", "<", 1), (93, ".", ">", 1), (94, "/", "?", 1), (95, "Shift", "", 2.75)],
    [(105, "Ctrl", "", 1.25), (106, "Win", "", 1.25), (107, "Alt", "", 1.25),
     (108, "", "", 6.25), (109, "Alt", "", 1.25), (110, "Fn", "", 1.25),
     (111, "Menu", "", 1.25), (112, "Ctrl", "", 1.25)],
]

PAGE_STYLE = """#%(root)s { background: transparent; }
QLabel { color: #e8e8ec; }
#device_page_title { font-weight: 600; letter-spacing: 2px; color: #f2f3f5; }
#device_page_subtitle { color: #7d828d; }
#%(plate)s { border-radius: 12px; border: 1px solid #2a2e37;
  background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #1f2229, stop:1 #121419); }
CLightControlUI, CKeySetControlUI, CMacroControlUI, CDpiControlUI, CShootControlUI,
#device_function_page_3 {
  background-color: #1b1e24; border: 1px solid #262a32; border-radius: 10px; }
CDeviceProfileUI { background-color: #1b1e24; border: 1px solid #262a32; border-radius: 8px; }%(extra)s"""
MOUSE_STYLE = """
#mouse_body { border-image: url(skin:common/mouse_top.svg) 0 0 0 0 stretch stretch; background: transparent; }
#device_setkeyinfo_title { color: #7d828d; font-weight: 600; letter-spacing: 1px; }
#device_setkeyinfo_list { background: transparent; border: none; }
#device_setkeyinfo_list QScrollBar:vertical { background: transparent; width: 6px; margin: 0; }
#device_setkeyinfo_list QScrollBar::handle:vertical { background: #3a3f4a; border-radius: 3px; min-height: 24px; }
#device_setkeyinfo_list QScrollBar::add-line, #device_setkeyinfo_list QScrollBar::sub-line { height: 0; }
#device_setkeyinfo_list QScrollBar::add-page, #device_setkeyinfo_list QScrollBar::sub-page { background: transparent; }
#device_setkeyinfo_list QLabel { color: #ffffff; }
#device_setkeyinfo_list QLabel[keyinfo_function="true"] { color: #0099ff; }
#mouse_light_strip_plate { border-radius: 12px; border: 1px solid #2a2e37;
  background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #1f2229, stop:1 #121419); }
#mouse_light_strip_title { color: #7d828d; font-weight: 600; letter-spacing: 1px; }
#mouse_light_strip_note, #mouse_device_light_strip QLabel[strip_number="true"] { color: #7d828d; }
#mouse_option_layout QRadioButton { color: #aeb3bf; background: #1b1e24; border: 1px solid #2a2e37;
  border-radius: 6px; padding: 2px 10px; }
#mouse_option_layout QRadioButton::indicator { width: 0; height: 0; }
#mouse_option_layout QRadioButton:hover { color: #ffffff; }
#mouse_option_layout QRadioButton:checked { color: #ffffff; border-color: #e8384f; }"""


def prop(name, value, kind="string"):
    if kind == "string":
        return f'<property name="{name}"><string notr="true">{escape(value)}</string></property>'
    if kind == "bool":
        return f'<property name="{name}"><bool>{value}</bool></property>'
    if kind == "number":
        return f'<property name="{name}"><number>{value}</number></property>'
    raise ValueError(kind)


def text_id(value):
    """Marks a label as resource text: it shows the language's text of the id `value`."""
    return f'<property name="textid" stdset="0"><string notr="true">{escape(value)}</string></property>'


def rect(x, y, w, h):
    return (f'<property name="geometry"><rect><x>{x}</x><y>{y}</y><width>{w}</width>'
            f'<height>{h}</height></rect></property>')


def size_prop(name, w, h):
    return f'<property name="{name}"><size><width>{w}</width><height>{h}</height></size></property>'


def margins(n, vertical=None):
    vertical = n if vertical is None else vertical
    return "".join(prop(f"{side}Margin", n if side in ("left", "right") else vertical, "number")
                   for side in ("left", "top", "right", "bottom"))


def key_button(key, legend, upper, x, y, w, h):
    parts = [f'<widget class="DeviceKeyButton" name="key_{key}">', rect(x, y, w, h),
             prop("text", legend), prop("userdata", f"light_{key}")]
    if upper:
        parts.append(prop("sublegend", upper))
    parts.append("</widget>")
    return "".join(parts)


def units(n):
    # Half pixels round up: round() would round them to even and give keys of one size two
    # different widths.
    return int(n * UNIT + 0.5)


def keyboard_keys():
    out = []
    for row, keys in enumerate(KEYBOARD_ROWS):
        x = 0.0
        for key, legend, upper, width in keys:
            px = PAD + units(x) + GAP // 2
            py = PAD + row * UNIT + GAP // 2
            pw = units(x + width) - units(x) - GAP
            out.append(key_button(key, legend, upper, px, py, pw, UNIT - GAP))
            x += width
        assert abs(x - 15) < 1e-9, f"row {row} is {x} units"
    return out


def panel_stack(name, pages):
    items = "".join(pages)
    return f'<widget class="QStackedWidget" name="{name}">{prop("currentIndex", 0, "number")}{items}</widget>'


def empty_page(name):
    return f'<widget class="QWidget" name="{name}"/>'


# Sizes fixed in pixels that the main window scales with its DPI value.
DPI_LIMITS = '<property name="qv_dpi_limits" stdset="0"><bool>true</bool></property>'


def font_prop(points):
    # In points rather than in the style sheet, so that the window's DPI scaling reaches it.
    return f'<property name="font"><font><pointsize>{points}</pointsize></font></property>'


def card(cls, name, min_height=0):
    # The panels take the height the page leaves them; a minimum only where one is given.
    limit = size_prop("minimumSize", 0, min_height) if min_height else ""
    return f'<widget class="{cls}" name="{name}">{limit}{DPI_LIMITS}</widget>'


def page(root_class, root_name, title, subtitle, container, panel_name, panel_w, panel_h, keys,
         plate_name, body="", settings=None, page_2=None, page_1=None, key_pages=None,
         lighting_only=False, extra_style="", key_area=None):
    style = PAGE_STYLE % {"root": root_name, "plate": plate_name,
                          "extra": MOUSE_STYLE if root_name == "mouse_device" else ""} + extra_style
    plate = (f'<widget class="QFrame" name="{plate_name}">{rect(0, 0, panel_w, panel_h)}</widget>'
             + body)
    panel = (f'<widget class="SelectPanel" name="{panel_name}">'
             f'{size_prop("minimumSize", panel_w, panel_h)}{size_prop("maximumSize", panel_w, panel_h)}'
             f'{plate}{"".join(keys)}</widget>')
    keys_row = (f'<widget class="QWidget" name="{container}">'
                f'<layout class="QHBoxLayout" name="{container}_layout">{margins(0)}'
                f'<item><spacer name="{container}_left"><property name="orientation"><enum>Qt::Horizontal</enum></property></spacer></item>'
                f'<item>{key_area(panel) if key_area else panel}</item>'
                f'<item><spacer name="{container}_right"><property name="orientation"><enum>Qt::Horizontal</enum></property></spacer></item>'
                f'</layout></widget>')
    light_card = card("CLightControlUI", "LightControlItem", PANEL_MIN_HEIGHT)
    key_functions = panel_stack("device_key_function_switch", key_pages or [light_card] if lighting_only else key_pages or [
        light_card,
        card("CKeySetControlUI", "KeySetControlItem", PANEL_MIN_HEIGHT),
        empty_page("device_key_function_page_2"),
    ])
    first = (f'<widget class="QWidget" name="device_function_page_0">'
             f'<layout class="QVBoxLayout" name="device_function_page_0_layout" stretch="0,1">{margins(0)}'
             f'{prop("spacing", 12, "number")}'
             f'<item>{keys_row}</item><item>{key_functions}</item></layout></widget>')
    functions = panel_stack("device_function_switch", [first] if lighting_only else [
        first,
        page_1 or card("CMacroControlUI", "MacroControlItem", PANEL_MIN_HEIGHT),
        page_2 or empty_page("device_function_page_2"),
        settings or card("QWidget", "device_function_page_3", PANEL_MIN_HEIGHT),
    ])
    header = (f'<layout class="QHBoxLayout" name="device_page_header" stretch="0,0,1">'
              f'<item><layout class="QVBoxLayout" name="device_page_titles">{prop("spacing", 2, "number")}'
              f'<item><widget class="QLabel" name="device_page_title">{prop("text", title)}{text_id(title)}{font_prop(11)}</widget></item>'
              f'<item><widget class="QLabel" name="device_page_subtitle">{prop("text", subtitle)}{text_id(subtitle)}{font_prop(8)}</widget></item>'
              f'</layout></item>'
              f'<item><spacer name="device_page_header_spacer"><property name="orientation"><enum>Qt::Horizontal</enum></property><property name="sizeHint" stdset="0"><size><width>12</width><height>0</height></size></property></spacer></item>'
              f'<item><widget class="CDeviceProfileUI" name="DeviceProfileItem">{size_prop("minimumSize", 220, 0)}{DPI_LIMITS}</widget></item>'
              f'</layout>')
    hidden = (f'<widget class="QLabel" name="text_test">{prop("visible", "false", "bool")}</widget>')
    return f'''<?xml version="1.0" encoding="UTF-8"?>
<!-- Written by scripts/gen_device_pages.py; edit the script, not this file. -->
<ui version="4.0">
 <class>{root_name}</class>
 <widget class="{root_class}" name="{root_name}">
  {rect(0, 0, PAGE_WIDTH, PAGE_HEIGHT)}
  {prop("styleSheet", style)}
  <layout class="QVBoxLayout" name="{root_name}_layout" stretch="0,1,0">
   {margins(PAGE_MARGIN_X, PAGE_MARGIN_Y)}{prop("spacing", 10, "number")}
   <item>{header}</item>
   <item>{functions}</item>
   <item>{hidden}</item>
  </layout>
 </widget>
 <resources/>
 <connections/>
</ui>
'''


def keyboard_page():
    width = 15 * UNIT + 2 * PAD
    height = 5 * UNIT + 2 * PAD
    assert width <= PAGE_WIDTH - 2 * PAGE_MARGIN_X, f"keyboard is {width} px wide"
    return page("KestravaKeyboardDevice", "keyboard_device", "kb_page_title_text", "kb_page_subtitle_text",
                "keyboard_device_key_light", "device_key_light", width, height, keyboard_keys(),
                "zelik_light")


# The mouse seen from above, drawn by skin/common/mouse_top.svg in a 130 x 200 box whose top left
# corner sits at MOUSE_ORIGIN on the plate. Buttons: (key, legend, capstyle, x, y, w, h) in the
# box; the wheel and the side buttons are too small for a legend (their tooltips and the key
# list beside the mouse name them).
MOUSE_PLATE = (604, 214)
MOUSE_ORIGIN = (44, 7)
MOUSE_KEYS = [
    (0, "L", "shell", 14, 9, 39, 77), (1, "R", "shell", 77, 9, 39, 77),
    (2, "", "shell", 57, 11, 16, 34), (5, "+", "shell", 55, 49, 20, 17),
    (6, "\u2212", "shell", 55, 68, 20, 17), (3, "", "shell", 6, 96, 9, 24),
    (4, "", "shell", 6, 123, 9, 24), (7, "DPI", "shell", 49, 96, 32, 17),
    (8, "GM", "shell", 49, 116, 32, 17), (9, "", "shell", 116, 104, 9, 26),
    (10, "", "shell", 9, 62, 8, 24),
]
# The fifteen lights: a ring around the mouse. Lights 0..6 run down the left side, 14 lies under
# the tail and 7..13 run back up the right side, so that the light groups (0 and 13, 1 and 12,
# ..., 6, 14 and 7) face each other across the mouse. (x, y) is a segment's centre in the box.
MOUSE_LEFT_LIGHTS = [(15, 22), (6, 46), (2, 72), (0, 98), (-1, 124), (1, 150), (10, 176)]
MOUSE_LIGHT_SEGMENT = (5, 19)
MOUSE_LOGO = (50, 142, 30, 30)


def mouse_lights():
    w, h = MOUSE_LIGHT_SEGMENT
    out = []
    for i, (x, y) in enumerate(MOUSE_LEFT_LIGHTS):
        out.append((i, x - 4 - w // 2, y - h // 2, w, h))
        out.append((13 - i, 130 - x + 4 - w // 2, y - h // 2, w, h))
    # The tail light sits on the shell's rear edge.
    out.append((14, 50, 191, 30, w))
    return sorted(out)


def mouse_button(name, x, y, w, h, style, legend="", userdata=""):
    ox, oy = MOUSE_ORIGIN
    parts = [f'<widget class="DeviceKeyButton" name="{name}">', rect(ox + x, oy + y, w, h),
             prop("text", legend), prop("capstyle", style)]
    if userdata:
        parts.append(prop("userdata", userdata))
    parts.append("</widget>")
    return "".join(parts)


def mouse_key_list():
    """The key list beside the mouse: one row per key (name, function), filled by the device."""
    ox, _ = MOUSE_ORIGIN
    left = ox + 130 + 40
    width, height = MOUSE_PLATE
    return (f'<widget class="QLabel" name="device_setkeyinfo_title">{rect(left, 12, width - left - 14, 18)}'
            f'{prop("text", "ms_key_list_title_text")}{text_id("ms_key_list_title_text")}</widget>'
            f'<widget class="QListWidget" name="device_setkeyinfo_list">'
            f'{rect(left, 34, width - left - 14, height - 34 - 12)}'
            f'<property name="focusPolicy"><enum>Qt::NoFocus</enum></property>'
            f'<property name="selectionMode"><enum>QAbstractItemView::NoSelection</enum></property>'
            f'<property name="horizontalScrollBarPolicy"><enum>Qt::ScrollBarAlwaysOff</enum></property>'
            f'</widget>')


# The mouse's settings area is a tab layout ("mouse_device_seting_layout") of two views on the
# plate's size: the buttons seen from above with their list, and the fifteen lights unrolled in
# ring order (left side down, the tail, right side up) as the second light list "light_0_" n.
# The options that choose a view ("mouse_device_seting_option_" n in "mouse_option_layout") sit
# over the plate's top right corner, clear of both views' contents.
MOUSE_VIEWS = ["ms_view_buttons_text", "ms_view_lights_text"]
MOUSE_STRIP_SEGMENT = (24, 64)
MOUSE_STRIP_GAP, MOUSE_STRIP_GROUP_GAP = 8, 26


def mouse_light_strip():
    width, height = MOUSE_PLATE
    seg_w, seg_h = MOUSE_STRIP_SEGMENT
    groups = [list(range(0, 7)), [14], list(range(7, 14))]
    total = (sum(len(g) for g in groups) * seg_w
             + sum(len(g) - 1 for g in groups) * MOUSE_STRIP_GAP
             + (len(groups) - 1) * MOUSE_STRIP_GROUP_GAP)
    x = (width - total) // 2
    y = 52
    parts = [f'<widget class="QFrame" name="mouse_light_strip_plate">{rect(0, 0, width, height)}</widget>',
             f'<widget class="QLabel" name="mouse_light_strip_title">{rect(24, 12, 240, 18)}'
             f'{prop("text", "ms_light_strip_title_text")}{text_id("ms_light_strip_title_text")}</widget>']
    for g, group in enumerate(groups):
        for i, n in enumerate(group):
            parts.append(f'<widget class="DeviceKeyButton" name="light_0_{n}">{rect(x, y, seg_w, seg_h)}'
                         f'{prop("text", "")}{prop("capstyle", "led")}</widget>')
            parts.append(f'<widget class="QLabel" name="light_0_{n}_number">{rect(x - 4, y + seg_h + 4, seg_w + 8, 16)}'
                         f'{prop("text", str(n + 1))}'
                         f'<property name="alignment"><set>Qt::AlignCenter</set></property>'
                         f'<property name="strip_number" stdset="0"><bool>true</bool></property></widget>')
            x += seg_w + (MOUSE_STRIP_GAP if i + 1 < len(group) else MOUSE_STRIP_GROUP_GAP)
    parts.append(f'<widget class="QLabel" name="mouse_light_strip_note">{rect(24, 164, width - 48, 38)}'
                 f'{prop("text", "ms_light_strip_note_text")}{text_id("ms_light_strip_note_text")}'
                 f'<property name="wordWrap"><bool>true</bool></property></widget>')
    return (f'<widget class="SelectPanel" name="mouse_device_light_strip">{"".join(parts)}</widget>')


def mouse_settings_area(buttons_view):
    # One grid cell holds the views and, over their top right corner, the options: the area
    # takes the views' size, which the window scales with its DPI value like the plate's.
    stack = (f'<widget class="QStackedWidget" name="mouse_device_seting_layout">'
             f'{prop("currentIndex", 0, "number")}{buttons_view}{mouse_light_strip()}</widget>')
    options = "".join(
        f'<item><widget class="QRadioButton" name="mouse_device_seting_option_{n}">'
        f'{prop("text", text)}{text_id(text)}<property name="cursor"><cursorShape>PointingHandCursor</cursorShape></property></widget></item>'
        for n, text in enumerate(MOUSE_VIEWS))
    option_row = (f'<widget class="QWidget" name="mouse_option_layout">'
                  f'<layout class="QHBoxLayout" name="mouse_option_layout_box">'
                  f'{prop("leftMargin", 0, "number")}{prop("topMargin", 6, "number")}'
                  f'{prop("rightMargin", 14, "number")}{prop("bottomMargin", 0, "number")}'
                  f'{prop("spacing", 4, "number")}{options}</layout></widget>')
    # The page's information label: the mouse hides it whenever a function page is shown, and
    # this page has nothing for it to say before then.
    tip = (f'<widget class="QLabel" name="device_tishi_info">{prop("visible", "false", "bool")}</widget>')
    return (f'<widget class="QWidget" name="mouse_device_seting_area">'
            f'<layout class="QGridLayout" name="mouse_device_seting_area_grid">{margins(0)}'
            f'<item row="0" column="0">{stack}</item>'
            f'<item row="0" column="0" alignment="Qt::AlignTop|Qt::AlignRight">{option_row}</item>'
            f'<item row="0" column="0" alignment="Qt::AlignBottom|Qt::AlignLeft">{tip}</item>'
            f'</layout></widget>')


def mouse_page():
    ox, oy = MOUSE_ORIGIN
    keys = [mouse_button(f"key_{k}", x, y, w, h, style, legend)
            for k, legend, style, x, y, w, h in MOUSE_KEYS]
    keys += [mouse_button(f"light_{n}", x, y, w, h, "led") for n, x, y, w, h in mouse_lights()]
    x, y, w, h = MOUSE_LOGO
    keys.append(mouse_button("mouse_logo", x, y, w, h, "logo", userdata="logo"))
    body = (f'<widget class="QFrame" name="mouse_body">{rect(ox, oy, 130, 200)}</widget>'
            + mouse_key_list())
    width, height = MOUSE_PLATE
    return page("KestravaMouseDevice", "mouse_device", "ms_page_title_text", "ms_page_subtitle_text",
                "mouse_device_key_light_box", "mouse_device_key_light", width, height, keys,
                "zelik_light", body=body, key_area=mouse_settings_area,
                settings=card("CDpiControlUI", "DpiControlItem", PANEL_MIN_HEIGHT),
                page_2=card("CShootControlUI", "ShootControlItem", PANEL_MIN_HEIGHT))


# The mousepad seen from above on a 460 x 250 panel: lights 0..4 along the top edge from the
# left, 5 and 6 down the right side, 7..11 along the bottom from the right, 12 and 13 up the left
# side, and 14 the logo by the cable's entry. (light, x, y, w, h)
PAD_W, PAD_H = 460, 250
PAD_LIGHTS = (
    [(i, 30 + 82 * i, 8, 72, 18) for i in range(5)]
    + [(5, 434, 42, 18, 76), (6, 434, 132, 18, 76)]
    + [(7 + i, 358 - 82 * i, 224, 72, 18) for i in range(5)]
    + [(12, 8, 132, 18, 76), (13, 8, 42, 18, 76)]
    + [(14, 206, 40, 48, 26)]
)
PAD_SURFACE_STYLE = ("#mousepad_surface { border-radius: 10px; border: 1px solid #30343d; "
                     "background: qradialgradient(cx:0.5, cy:0.45, radius:0.75, fx:0.5, fy:0.4, "
                     "stop:0 #2a2e37, stop:1 #15171c); }")


def mousepad_page():
    assert len(PAD_LIGHTS) == 15 and sorted(l[0] for l in PAD_LIGHTS) == list(range(15))
    for _, x, y, w, h in PAD_LIGHTS:
        assert 0 <= x and x + w <= PAD_W and 0 <= y and y + h <= PAD_H
    lights = [f'<widget class="DeviceKeyButton" name="light_{n}">{rect(x, y, w, h)}</widget>'
              for n, x, y, w, h in PAD_LIGHTS]
    surface = (f'<widget class="QFrame" name="mousepad_surface">{rect(34, 32, PAD_W - 68, PAD_H - 64)}'
               f'{prop("styleSheet", PAD_SURFACE_STYLE)}</widget>')
    return page("KestravaMousePadDevice", "mousepad_device", "mp_page_title_text",
                "mp_page_subtitle_text", "mousepad_device_key_light_box", "mousepad_device_key_light",
                PAD_W, PAD_H, lights, "zelik_light", body=surface, lighting_only=True)


# The headset seen from the front on a 360 x 230 panel: a headband arch and two ear cups, each
# cup ringed by six lights (1..6 on the left, 7..12 on the right, both running clockwise), and
# light 0 on the headband's badge, so that the ring effects run round one cup, then the other.
HEADSET_W, HEADSET_H = 360, 230
HEADSET_LIGHT = 16
HEADSET_CUPS = [(92, 150), (268, 150)]  # centres
HEADSET_RING = (40, 50)  # the light ring's half axes around a cup's centre
HEADSET_STYLE = """
CVoice6533ControlUI, CMagicControlUI {
  background-color: #1b1e24; border: 1px solid #262a32; border-radius: 10px; }"""


def headset_lights():
    import math
    lights = []

    def led(n, cx, cy):
        x = int(round(cx - HEADSET_LIGHT / 2))
        y = int(round(cy - HEADSET_LIGHT / 2))
        lights.append(f'<widget class="DeviceKeyButton" name="light_{n}">'
                      f'{rect(x, y, HEADSET_LIGHT, HEADSET_LIGHT)}{prop("text", "")}'
                      f'{prop("userdata", f"light_{n}")}</widget>')

    led(0, HEADSET_W / 2, 22)
    rx, ry = HEADSET_RING
    for side, (cx, cy) in enumerate(HEADSET_CUPS):
        for k in range(6):
            # Clockwise from the top of the cup.
            angle = math.radians(-90 + 60 * k)
            led(1 + 6 * side + k, cx + rx * math.cos(angle), cy + ry * math.sin(angle))
    return lights


def headset_body():
    # Drawn to its size (HeadsetOutline), so that it keeps its shape at every DPI placement.
    return f'<widget class="HeadsetOutline" name="hs_outline">{rect(0, 0, HEADSET_W, HEADSET_H)}</widget>'


def headset_page():
    # Tabs 6 and 7 show the voice and voice-changer panels in place of the key panel, tab 8
    # the virtual surround page in place of the macro page.
    key_pages = [
        card("CLightControlUI", "LightControlItem", PANEL_MIN_HEIGHT),
        card("CVoice6533ControlUI", "Voice6533ControlItem", PANEL_MIN_HEIGHT),
        card("CMagicControlUI", "MagicControlItem", PANEL_MIN_HEIGHT),
    ]
    virtual_page = (f'<widget class="QWidget" name="device_function_page_1">'
                    f'<layout class="QVBoxLayout" name="device_function_page_1_layout">{margins(0)}'
                    f'<item><widget class="VirtualSetControlUI" name="VirtualSetItem"/></item>'
                    f'</layout></widget>')
    return page("KestravaHS6533Device", "hs6533_device", "hs_page_title_text",
                "hs_page_subtitle_text", "hs6533_device_key_light_box", "hs6533_device_key_light",
                HEADSET_W, HEADSET_H, headset_lights(), "zelik_light", body=headset_body(),
                page_1=virtual_page, key_pages=key_pages, extra_style=HEADSET_STYLE)


PAGES = {
    "keyboard": ("keyboarddevice.xml", keyboard_page),
    "mouse": ("mousedevice.xml", mouse_page),
    "mousepad": ("mousepaddevice.xml", mousepad_page),
    "headset": ("hs6533device.xml", headset_page),
}


def main():
    # keyboarddevice.xml has been edited by hand since; name the pages to write.
    names = sys.argv[1:]
    if not names or any(n not in PAGES for n in names):
        sys.exit(f"usage: {sys.argv[0]} PAGE...  (pages: {', '.join(PAGES)})")
    root = Path(__file__).resolve().parent.parent / "skin" / "XML" / "DeviceXml"
    root.mkdir(parents=True, exist_ok=True)
    for n in names:
        file_name, build = PAGES[n]
        (root / file_name).write_text(build(), encoding="utf-8")


if __name__ == "__main__":
    main()
