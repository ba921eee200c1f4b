#!/usr/bin/python3
# The fonts a release folder ships beside the whole DejaVu ones: for every
# character of the release's texts that DejaVu lacks, Debian's Noto font of
# its script, cut by fontTools' subsetter to the characters the release uses
# (and the glyphs its layout rules reach, so joined and combined forms stay).
# A bare system has no other font, so what is not here is an empty box.
#
#   release-fonts.py --out DIR --have FONT... --text FILE... [--viewed FILE]... [--fallback]
#   --have FONT   a font shipped whole: what it draws needs nothing more
#   --text FILE   UTF-8 text the release shows (its texts, names, values)
#   --viewed FILE a text the viewer shows: UTF-8 when it is, else code page 437
#   --fallback    also the small set a person may type beyond DejaVu:
#                 kana and the CJK punctuation and full-width forms
# Writes the cut fonts into DIR and prints one line per font: its file, how
# many characters it draws for the release, its size. Fails naming the
# characters no Noto font of Debian's draws.
import argparse
import glob
import os
import sys
import unicodedata

from fontTools import subset
from fontTools.ttLib import TTCollection, TTFont

NOTO = "/usr/share/fonts/truetype/noto"
NOTO_CJK = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"
# The CJK collection's faces by the family their name table gives.
CJK_FACES = {"ja": "Noto Sans CJK JP", "ko": "Noto Sans CJK KR", "zh": "Noto Sans CJK SC"}

FALLBACK = [range(0x3000, 0x3040), range(0x3040, 0x30A0), range(0x30A0, 0x3100)]


def shown(ch):
    # Controls, format characters and separators are never drawn as glyphs:
    # the program shows controls as their pictures, which DejaVu has.
    return unicodedata.category(ch) not in ("Cc", "Cf", "Cs", "Co", "Cn", "Zl", "Zp") and not ch.isspace()


def cmap_of(font):
    return set(font.getBestCmap() or {})


def candidates():
    # Sans before serif, the general font before the script ones, then the
    # rest of Noto; the UI and display cuts only repeat what these have.
    regular = sorted(os.path.basename(p) for p in glob.glob(os.path.join(NOTO, "*-Regular.ttf")))
    def rank(name):
        if name == "NotoSans-Regular.ttf":
            return 0
        if name.startswith("NotoSans"):
            return 1
        if name.startswith("NotoSerif"):
            return 3
        return 4
    names = [n for n in regular if "UI-" not in n and "Display" not in n and "Mono" not in n]
    return [os.path.join(NOTO, n) for n in sorted(names, key=lambda n: (rank(n), n))]


def cjk_language(text):
    # Han letters look different by language; kana says Japanese, hangul
    # Korean, and Han alone is taken as Chinese.
    if any(0x3040 <= ord(c) < 0x3100 for c in text):
        return "ja"
    if any(0xAC00 <= ord(c) < 0xD7B0 or 0x1100 <= ord(c) < 0x1200 for c in text):
        return "ko"
    return "zh"


def cjk_face(language):
    collection = TTCollection(NOTO_CJK, lazy=True)
    for index, font in enumerate(collection.fonts):
        if font["name"].getDebugName(1) == CJK_FACES[language]:
            return index
    sys.exit(f"release-fonts: {NOTO_CJK} holds no {CJK_FACES[language]}")


def cut(source, index, chars, target):
    options = subset.Options()
    options.font_number = index
    options.name_IDs = ["*"]
    options.name_languages = ["*"]
    options.notdef_outline = True
    options.layout_features = ["*"]
    options.drop_tables += ["DSIG"]
    font = subset.load_font(source, options)
    subsetter = subset.Subsetter(options)
    subsetter.populate(unicodes=sorted(ord(c) for c in chars))
    subsetter.subset(font)
    subset.save_font(font, target, options)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", required=True)
    parser.add_argument("--have", action="append", default=[])
    parser.add_argument("--text", action="append", default=[])
    parser.add_argument("--viewed", action="append", default=[])
    parser.add_argument("--fallback", action="store_true")
    args = parser.parse_args()

    text = ""
    for path in args.text:
        with open(path, encoding="utf-8", errors="replace") as f:
            text += f.read()
    for path in args.viewed:
        with open(path, "rb") as f:
            data = f.read()
        try:
            text += data.decode("utf-8")
        except UnicodeDecodeError:
            text += data.decode("cp437")
    wanted = {c for c in text if shown(c)}
    typed = set()
    if args.fallback:
        typed = {chr(u) for r in FALLBACK for u in r if shown(chr(u))}
    have = set()
    for path in args.have:
        have |= cmap_of(TTFont(path, lazy=True))
    need = {c for c in wanted | typed if ord(c) not in have}

    # Each character from the first font that has it; CJK from the
    # collection's face for the texts' language.
    plan = {}  # (source, index) -> characters
    language = cjk_language(text)
    cjk_index = None
    cjk_cmap = None
    for c in sorted(need):
        if 0x2E80 <= ord(c) < 0xA000 or 0xAC00 <= ord(c) < 0xD7B0 or 0xF900 <= ord(c) < 0xFB00 \
                or 0xFE30 <= ord(c) < 0xFE50 or 0xFF00 <= ord(c) < 0xFFF0 or ord(c) >= 0x20000:
            if cjk_index is None:
                cjk_index = cjk_face(language)
                cjk_cmap = cmap_of(TTFont(NOTO_CJK, fontNumber=cjk_index, lazy=True))
            if ord(c) in cjk_cmap:
                plan.setdefault((NOTO_CJK, cjk_index), set()).add(c)
    rest = need - {c for chars in plan.values() for c in chars}
    if rest:
        for path in candidates():
            cmap = cmap_of(TTFont(path, lazy=True))
            found = {c for c in rest if ord(c) in cmap}
            if found:
                plan.setdefault((path, 0), set()).update(found)
                rest -= found
            if not rest:
                break
    # What a person might type is welcome, what the release shows is required.
    missing = sorted(c for c in rest if c in wanted)
    if missing:
        listed = ", ".join(f"{c} (U+{ord(c):04X} {unicodedata.name(c, '?')})" for c in missing[:30])
        more = f" and {len(missing) - 30} more" if len(missing) > 30 else ""
        sys.exit(f"release-fonts: no Noto font of Debian's draws {listed}{more}")

    os.makedirs(args.out, exist_ok=True)
    for (source, index), chars in sorted(plan.items()):
        stem = os.path.splitext(os.path.basename(source))[0]
        if source == NOTO_CJK:
            stem = "NotoSansCJK" + CJK_FACES[language][-2:].lower() + "-Regular"
        target = os.path.join(args.out, f"{stem}-cut.{'otf' if source.endswith('.ttc') else 'ttf'}")
        cut(source, index, chars, target)
        print(f"{os.path.basename(target)}\t{len(chars & wanted)}\t{os.path.getsize(target)}")


if __name__ == "__main__":
    main()
