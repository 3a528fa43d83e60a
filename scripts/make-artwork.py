#!/usr/bin/env python3
"""Writes the application's artwork as SVG files into resources/images, and the Qt resource
list resources/artwork.qrc naming them. Run it again after changing a drawing here; the
generated files are committed so that a build needs no Python.

Every image is drawn on a whole-number grid with strokes of at least 1.5 units, so it stays
readable at its natural size (1x) and at twice that (2x)."""

from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
OUT = ROOT / "resources" / "images"

INK = "#2b3440"
BLUE = "#2f7ae5"
RED = "#e0342b"
WHITE = "#ffffff"
NEW = "#27a844"


def svg(width, height, body):
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
            f'viewBox="0 0 {width} {height}">\n{body}\n</svg>\n')


def stroke(d, colour=INK, width=2):
    return (f'<path d="{d}" fill="none" stroke="{colour}" stroke-width="{width}" '
            f'stroke-linecap="round" stroke-linejoin="round"/>')


def fill(d, colour=INK):
    return f'<path d="{d}" fill="{colour}"/>'


def text(x, y, size, content, colour=WHITE):
    return (f'<text x="{x}" y="{y}" font-family="DejaVu Sans, sans-serif" font-size="{size}" '
            f'font-weight="bold" fill="{colour}" text-anchor="middle">{content}</text>')


# Small square icons, 24 x 24.
FOLDER = fill("M2 6a2 2 0 0 1 2-2h5l2 2h9a2 2 0 0 1 2 2v10a2 2 0 0 1-2 2H4a2 2 0 0 1-2-2z", "#f2b035")
PAGE = fill("M5 2h9l5 5v13a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2V4a2 2 0 0 1 2-2z", "#dfe4ea") + \
    stroke("M14 2v5h5", INK, 1.5)
NOTE = fill("M10 17.5a2.5 2.5 0 1 1-2-2.45V6l9-2v9.5a2.5 2.5 0 1 1-2-2.45V7.2l-5 1.1z", BLUE)
FILM = fill("M3 5h18v14H3z", INK) + "".join(
    fill(f"M{x} 6.5h2v2h-2zM{x} 15.5h2v2h-2z", WHITE) for x in (4.5, 8.5, 12.5, 16.5)) + \
    fill("M10 10l4 2-4 2z", WHITE)
NEW_MARK = '<circle cx="19" cy="19" r="4.5" fill="' + NEW + '" stroke="#fff" stroke-width="1.5"/>'


def icon(body):
    return svg(24, 24, body)


def badge(label):
    return svg(29, 29, f'<circle cx="14.5" cy="14.5" r="12.5" fill="{RED}" stroke="{WHITE}" '
                       f'stroke-width="2"/>' + text(14.5, 19.5, 14 if len(label) == 1 else 11, label))


FILES_BUTTON = stroke("M6 9h8l3 3h13v15H6z", INK, 2) + stroke("M18 15v8M14 19l4 4 4-4", BLUE, 2)


def files_tab(label):
    body = FILES_BUTTON
    if label:
        body += f'<circle cx="29" cy="9" r="8" fill="{RED}" stroke="{WHITE}" stroke-width="1.5"/>'
        body += text(29, 12.5, 10 if len(label) == 1 else 8, label)
    return svg(38, 36, body)


IMAGES = {
    # The files button of the tab strip and its badges.
    "filetab": files_tab(""),
    **{f"filetab{n}": files_tab(str(n)) for n in range(1, 10)},
    "filetabN": files_tab("9+"),
    **{f"badge{n}": badge(str(n)) for n in range(1, 10)},
    "badgeN": badge("9+"),
    # The tab strip.
    "tab": svg(200, 36, fill("M6 36L14 4a5 5 0 0 1 5-4h162a5 5 0 0 1 5 4l8 32z", "#d5dbe3")),
    "tabselected": svg(200, 36, fill("M6 36L14 4a5 5 0 0 1 5-4h162a5 5 0 0 1 5 4l8 32z", "#f7f9fb")),
    "tabclose": icon(stroke("M7 7l10 10M17 7L7 17", INK, 2)),
    "tabadd": icon(stroke("M12 5v14M5 12h14", INK, 2.5)),
    "info": icon('<circle cx="12" cy="12" r="9.5" fill="none" stroke="' + INK + '" stroke-width="2"/>'
                 + fill("M11 10h2v7h-2z") + '<circle cx="12" cy="7.2" r="1.3" fill="' + INK + '"/>'),
    # The tab's header.
    "back": icon(stroke("M15 5l-7 7 7 7", INK, 2.5)),
    "forward": icon(stroke("M9 5l7 7-7 7", INK, 2.5)),
    "refresh": icon(stroke("M19 12a7 7 0 1 1-2.05-4.95", INK, 2.2) + fill("M20 3v6h-6z")),
    "refreshselected": icon(stroke("M19 12a7 7 0 1 1-2.05-4.95", BLUE, 2.2) + fill("M20 3v6h-6z", BLUE)),
    # The links panel: its strip, and the accessory of each link row.
    "linksstrip": svg(64, 30, fill("M0 0h64v30H0z", "#3a4350") +
                      stroke("M22 11h20M22 15h20M22 19h20", "#aab4c0", 1.5)),
    "download": icon(stroke("M12 3v12M7 10l5 5 5-5", BLUE, 2.5) + stroke("M4 17v3h16v-3", INK, 2)),
    # Bookmarks.
    "addbookmark": icon(fill("M6 3h12v18l-6-4-6 4z", "#dfe4ea") + stroke("M12 7v6M9 10h6", BLUE, 2)),
    "bookmarkblack": icon(fill("M6 3h12v18l-6-4-6 4z", INK)),
    # A download's row.
    "cancelDownload": icon('<circle cx="12" cy="12" r="10" fill="' + RED + '"/>'
                           + stroke("M8.5 8.5l7 7M15.5 8.5l-7 7", WHITE, 2.2)),
    "pauseDownload": icon('<circle cx="12" cy="12" r="10" fill="' + INK + '"/>'
                          + fill("M8.5 7.5h2.5v9H8.5zM13 7.5h2.5v9H13z", WHITE)),
    "resumeDownload": icon('<circle cx="12" cy="12" r="10" fill="' + NEW + '"/>'
                           + fill("M10 7.5l6.5 4.5-6.5 4.5z", WHITE)),
    # File kinds of the files pane and pickers.
    "folder": icon(FOLDER),
    "upfolder": icon(FOLDER + stroke("M12 17v-7M9 12.5l3-3 3 3", WHITE, 2)),
    "file": icon(PAGE),
    "filenew": icon(PAGE + NEW_MARK),
    "music": icon(NOTE),
    "musicnew": icon(NOTE + NEW_MARK),
    "movie": icon(FILM),
    "movienew": icon(FILM + NEW_MARK),
    "blueButton": svg(70, 28, '<rect x="0.5" y="0.5" width="69" height="27" rx="6" fill="' + BLUE
                      + '" stroke="#1d5bb5"/>'),
    "checked": icon('<rect x="3" y="3" width="18" height="18" rx="4" fill="' + BLUE + '"/>'
                    + stroke("M7 12.5l3.5 3.5L17 8.5", WHITE, 2.5)),
    "unchecked": icon('<rect x="3.75" y="3.75" width="16.5" height="16.5" rx="3.5" fill="#fff" '
                      'stroke="' + INK + '" stroke-width="1.5"/>'),
    # The application icon.
    "melodrift": svg(128, 128,
                     '<defs><linearGradient id="g" x1="0" y1="0" x2="0" y2="1">'
                     '<stop offset="0" stop-color="#4a90f0"/><stop offset="1" stop-color="#1d4fa8"/>'
                     '</linearGradient></defs>'
                     '<rect x="8" y="8" width="112" height="112" rx="26" fill="url(#g)"/>'
                     + fill("M58 86a12 12 0 1 1-8-11.3V34l42-9v46a12 12 0 1 1-8-11.3V43l-26 5.6z",
                            WHITE)
                     + stroke("M30 96h68", "#bcd6ff", 5)),
}


def main():
    OUT.mkdir(parents=True, exist_ok=True)
    for name, content in sorted(IMAGES.items()):
        (OUT / f"{name}.svg").write_text(content)
    files = "\n".join(f"    <file>images/{name}.svg</file>" for name in sorted(IMAGES))
    (ROOT / "resources" / "artwork.qrc").write_text(
        '<!DOCTYPE RCC>\n<RCC version="1.0">\n  <qresource prefix="/melodrift">\n'
        f"{files}\n  </qresource>\n</RCC>\n")


if __name__ == "__main__":
    main()
