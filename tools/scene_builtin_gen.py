#!/usr/bin/env python3
"""Expands the built-in scene parameters (orvenna/scene_auto/data/scene_builtin.txt) into C++.

Field types, shapes and counts come from orvenna/scene_auto/scene_param.h, so every value is checked
against the member it goes into: list lengths against the counts in use, values against the member's
width, rising curves through their anchors inside their bounds, and the 3DNR texts against their
template. Usage: scene_builtin_gen.py ROOT OUT.cpp (exit 1 with the reason on any fault).
"""
import math
import re
import sys

WORDS = {w: i for i, w in enumerate(
    "zero one two three four five six seven eight nine ten eleven twelve thirteen fourteen fifteen sixteen "
    "seventeen eighteen nineteen twenty".split())}
WORDS.update({"twenty-" + w: 20 + i for w, i in list(WORDS.items()) if 0 < i < 10})
WORDS.update({"thirty": 30, "thirty-one": 31, "thirty-two": 32})
CTYPES = {"uint8_t": (1, False), "uint16_t": (2, False), "uint32_t": (4, False), "uint64_t": (8, False),
          "int8_t": (1, True), "int16_t": (2, True), "int32_t": (4, True)}
# Counts in use of the fields that have one (the field that sizes a list, or a two-dimensional field's rows).
COUNTS = {
    ("static_aerouteex", "*"): "TotalNum", ("static_ccm", "AutoColorTemp"): "TotalNum",
    ("static_ccm", "AutoCCMTable"): "TotalNum", ("static_3dnr", "IsoThresh"): "_3DNRCount",
    ("dynamic_fps", "*"): "fpsExpCount", ("dynamic_ae", "*"): "aeExpCount", ("dynamic_wdrexposure", "*"): "aeExpCount",
    ("dynamic_dehaze", "*"): "ExpThreshCnt", ("dynamic_drc", "RationLevel"): "RationCnt",
    ("dynamic_drc", "RefRatioLtoH"): "RefRatioCnt", ("dynamic_drc", "RefRatioAlpha"): "RefRatioCnt",
    ("dynamic_drc", "*"): "IsoCnt", ("dynamic_linear_drc", "*"): "IsoCnt", ("dynamic_gamma", "gammaExpThreshLtoH"): "TotalNum",
    ("dynamic_gamma", "gammaExpThreshHtoL"): "TotalNum", ("dynamic_gamma", "Table"): "TotalNum",
    ("dynamic_nr", "*"): "CoringRatioCount", ("dynamic_shading", "*"): "ExpThreshCnt",
    ("dynamic_vencbitrate", "*"): "IsoThreshCnt", ("dynamic_ldci", "Enable"): "EnableCount",
    ("dynamic_ldci", "EnableExpThreshLtoH"): "EnableCount", ("dynamic_ldci", "*"): "ExpThreshCnt",
    ("dynamic_falsecolor", "*"): "TotalNum",
}
# Arrays of a fixed length that are used whole although a count exists in their module.
WHOLE = {("dynamic_drc", "DRCTMValueLow"), ("dynamic_drc", "DRCTMValueHigh"), ("dynamic_drc", "AutoStrength")}
SIGN_MAGNITUDE = {("static_ccm", "AutoCCMTable")}
NUMBERS_3DNR = 255
LEVELS_3DNR = 12


class Fault(Exception):
    pass


def parse_header(path):
    text = open(path).read()
    structs = {}
    for name, body in re.findall(r"struct (\w+) \{(.*?)\n\};", text, re.S):
        fields = []
        for decl in re.findall(r"^\s*([\w:]+) ([^;]+);", body, re.M):
            ctype, names = decl
            for n in names.split(","):
                n = n.strip()
                m = re.match(r"(\w+)((?:\[\w+\])*)$", n)
                dims = [d for d in re.findall(r"\[(\w+)\]", m.group(2))]
                fields.append((m.group(1), ctype, dims))
        structs[name] = fields
    consts = {k: int(v) for k, v in re.findall(r"constexpr int (\w+) = (\d+);", text)}
    modules = {}
    for fname, stype, _dims in structs["SceneParamSet"]:
        members = {}
        for n, t, d in structs[stype]:
            members[n] = (t, [int(consts.get(x, x)) for x in d])
        modules[fname] = (fname, members)
    return modules


def expand(text):
    """Numbers of a list in the notation: 'N', 'N (seven times)', 'N x 7', 'then' ignored."""
    out = []
    for item in [t.strip() for t in text.split(",") if t.strip()]:
        item = re.sub(r"^then\s+", "", item)
        m = re.match(r"^(-?\d+)\s*(?:\((\S+) times(?: each)?\)|x\s*(\d+))?$", item)
        if not m:
            raise Fault("cannot read %r" % item)
        n = 1
        if m.group(2):
            if m.group(2) not in WORDS:
                raise Fault("unknown count word %r" % m.group(2))
            n = WORDS[m.group(2)]
        elif m.group(3):
            n = int(m.group(3))
        out += [int(m.group(1))] * n
    return out


def anchors(text):
    pts = {}
    for a in [t.strip() for t in text.split(",") if t.strip()]:
        i, v = a.split("=")
        pts[int(i)] = int(v)
    return dict(sorted(pts.items()))


def pchip(xs, ys, x):
    """Monotone cubic through (xs, ys) (Fritsch-Carlson), for rising data."""
    n = len(xs)
    if x <= xs[0]:
        return ys[0]
    if x >= xs[-1]:
        return ys[-1]
    h = [xs[i + 1] - xs[i] for i in range(n - 1)]
    d = [(ys[i + 1] - ys[i]) / h[i] for i in range(n - 1)]
    m = [0.0] * n
    m[0], m[-1] = d[0], d[-1]
    for i in range(1, n - 1):
        if d[i - 1] * d[i] <= 0:
            m[i] = 0.0
        else:
            w1, w2 = 2 * h[i] + h[i - 1], h[i] + 2 * h[i - 1]
            m[i] = (w1 + w2) / (w1 / d[i - 1] + w2 / d[i])
    k = max(i for i in range(n - 1) if xs[i] <= x)
    t = (x - xs[k]) / h[k]
    h00, h10, h01, h11 = 2 * t**3 - 3 * t**2 + 1, t**3 - 2 * t**2 + t, -2 * t**3 + 3 * t**2, t**3 - t**2
    return h00 * ys[k] + h10 * h[k] * m[k] + h01 * ys[k + 1] + h11 * h[k] * m[k + 1]


def curve(points, top, pts, name):
    xs, ys = list(pts), list(pts.values())
    if xs[0] != 0 or xs[-1] != points - 1:
        raise Fault("%s: the anchors must include the first and the last point" % name)
    if any(b < a for a, b in zip(ys, ys[1:])) or ys[-1] > top:
        raise Fault("%s: anchors fall or exceed %d" % (name, top))
    vals, prev = [], 0
    for x in range(points):
        v = pts[x] if x in pts else max(prev, min(top, int(round(pchip(xs, ys, x)))))
        vals.append(v)
        prev = v
    check_curve(vals, pts, top, name)
    return vals


def check_curve(vals, pts, top, name):
    if any(b < a for a, b in zip(vals, vals[1:])):
        raise Fault("%s falls" % name)
    if any(vals[i] != v for i, v in pts.items()) or max(vals) > top or min(vals) < 0:
        raise Fault("%s misses an anchor or leaves its bounds" % name)


def gamma(points, top, start, own, shared, name):
    shared_curve = [pchip(list(shared), list(shared.values()), x) for x in range(points)]
    pts = dict(own)
    for x in (start, start + 8):
        pts[x] = int(round(shared_curve[x]))
    vals = curve(start + 9, top, pts, name)[:start]
    vals += [int(round(v)) for v in shared_curve[start:]]
    for i, v in shared.items():
        if i >= start:
            vals[i] = v
    check_curve(vals, {**own, **{i: v for i, v in shared.items() if i >= start}}, top, name)
    return vals


def sharpen(text, rows, cols, name):
    row0, row31, col = [t.strip() for t in text.split("|")]
    first, last = expand(row0), expand(row31)
    if len(first) != cols or len(last) != cols:
        raise Fault("%s: rows 0 and 31 need %d values" % (name, cols))
    for r in (first, last):
        if len(set(r[0:5])) != 1 or len(set(r[10:16])) != 1:
            raise Fault("%s: levels 0-4 and 10-15 must share a value" % name)
    pts = anchors(col)
    xs, ys = list(pts), list(pts.values())
    table = []
    for r in range(rows):
        f = r / (rows - 1)
        row = [int(round(first[c] + (last[c] - first[c]) * f)) for c in range(cols)]
        lead = pts[r] if r in pts else int(round(pchip(xs, ys, r) if len(xs) > 2 else ys[0] + (ys[-1] - ys[0]) * f))
        row[0:5] = [lead] * 5
        table.append(row)
    return table


def check_width(vals, ctype, name, sign_magnitude=False):
    width, signed = CTYPES[ctype]
    lo, hi = (-(1 << (8 * width - 1)), (1 << (8 * width)) - 1) if not signed else (-(1 << (8 * width - 1)), (1 << (8 * width - 1)) - 1)
    if sign_magnitude:
        lo, hi = -((1 << 15) - 1), (1 << 15) - 1
    for v in vals:
        if not lo <= v <= hi:
            raise Fault("%s: %d does not fit %s" % (name, v, ctype))


def c_value(v, ctype, sign_magnitude=False):
    width, signed = CTYPES[ctype]
    if sign_magnitude and v < 0:
        v = 0x8000 | -v
    if not signed:
        v &= (1 << (8 * width)) - 1
    return str(v)


def count_of(values, module, field):
    key = COUNTS.get((module, field)) or COUNTS.get((module, "*"))
    if key is None or (module, field) in WHOLE or key == field:
        return None
    if key not in values.get(module, {}):
        raise Fault("%s.%s: its count %s is not given" % (module, field, key))
    return values[module][key]


def parse_data(path):
    sections, cur = {}, None
    for raw in open(path):
        line = raw.split("#", 1)[0].strip()
        if not line:
            continue
        m = re.match(r"^\[(\w+)\]$", line)
        if m:
            cur = sections.setdefault(m.group(1), [])
            continue
        if cur is None:
            raise Fault("a value before any section: %r" % line)
        key, _, val = line.partition(":")
        cur.append((key.strip(), val.strip()))
    return sections


def template_rows(root):
    src = open(root + "/orvenna/scene_auto/scene_3dnr.cpp").read()
    rows = re.findall(r'\{"([^"]{89})", \{([\d, ]*)\}\}', src)
    return [(t, [int(w) for w in ws.split(",") if w.strip()]) for t, ws in rows]


def texts_3dnr(items, root):
    rows = template_rows(root)
    if len(rows) != 44:
        raise Fault("the 3DNR template has %d rows" % len(rows))
    base, changes, grow = {}, {}, None
    given = dict(items)
    for r, (tmpl, words) in enumerate(rows, 1):
        vals = expand(given.pop("row%d" % r, "")) if words else []
        if len(vals) != len(words):
            raise Fault("3DNR row %d needs %d numbers, has %d" % (r, len(words), len(vals)))
        base.update(zip(words, vals))
    for k in list(given):
        if k.startswith("word"):
            vals = expand(given.pop(k))
            if len(vals) != LEVELS_3DNR:
                raise Fault("%s needs %d values" % (k, LEVELS_3DNR))
            changes[int(k[4:])] = vals
        elif k.startswith("grow"):
            factor, top = k.split()[1:]
            grow = (float(factor), int(top), [int(w) for w in given.pop(k).split(",")])
    if given:
        raise Fault("unknown 3DNR items: %s" % ", ".join(given))
    factor, top, words = grow
    for w in words:
        changes[w] = [min(top, int(round(base[w] * factor**lvl))) for lvl in range(LEVELS_3DNR)]
    for w, vals in changes.items():
        if vals[0] != base[w]:
            raise Fault("3DNR word %d: level 0 is %d in its row, %d in its list" % (w, base[w], vals[0]))
    varying = [w for w, v in changes.items() if len(set(v)) > 1]
    if len(base) != NUMBERS_3DNR or len(varying) != 57:
        raise Fault("3DNR: %d numbers, %d of them changing (want 255 and 57)" % (len(base), len(varying)))
    texts = []
    for lvl in range(LEVELS_3DNR):
        words = {w: changes[w][lvl] if w in changes else v for w, v in base.items()}
        if any(not -99 <= v <= 999 for v in words.values()):
            raise Fault("3DNR level %d: a number outside -99..999" % lvl)
        text = ""
        for tmpl, ws in rows:
            vals = iter(ws)
            text += re.sub(r"%3d", lambda _m: "%3d" % words[next(vals)], tmpl)
        texts.append(text)
    return texts


def main():
    root, out_path = sys.argv[1], sys.argv[2]
    modules = parse_header(root + "/orvenna/scene_auto/scene_param.h")
    data = parse_data(root + "/orvenna/scene_auto/data/scene_builtin.txt")
    texts = texts_3dnr(data.pop("3dnr_texts"), root)
    values, lines, tables = {}, [], []
    for module, items in data.items():
        if module not in modules:
            raise Fault("unknown module %s" % module)
        members = modules[module][1]
        for key, val in items:
            m = re.match(r"^(\w+)(?:\[(\d+)(?:-(\d+))?\])?$", key)
            field, r0, r1 = m.group(1), m.group(2), m.group(3)
            field = "_" + field if field[0].isdigit() else field
            if field not in members:
                raise Fault("%s has no field %s" % (module, field))
            ctype, dims = members[field]
            name = "%s.%s" % (module, field)
            sm = (module, field) in SIGN_MAGNITUDE
            if val.startswith("curve "):
                head, _, rest = val.partition(":")
                _, points, top = head.split()
                vals = curve(int(points), int(top), anchors(rest), name)
                check_width(vals, ctype, name)
                if [len(vals)] != dims:
                    raise Fault("%s: %d points for %s" % (name, len(vals), dims))
                tables.append((name, ctype, [vals], None))
            elif val.startswith("gamma "):
                head, _, rest = val.partition(":")
                _, points, top, start = head.split()
                own, shared = rest.split("|")
                vals = gamma(int(points), int(top), int(start), anchors(own), anchors(shared), name)
                check_width(vals, ctype, name)
                tables.append((name, ctype, [vals], int(r0)))
            elif val.startswith("sharpen "):
                table = sharpen(val[len("sharpen "):], dims[0], dims[1], name)
                for row in table:
                    check_width(row, ctype, name)
                tables.append((name, ctype, table, None))
            elif val.startswith("ramp "):
                _, count, start, top = val.split()
                vals = [min(int(start) + i, int(top)) for i in range(int(count))]
                check_width(vals, ctype, name)
                lines.append(("list", name, ctype, vals, dims[0]))
            else:
                vals = expand(val)
                check_width(vals, ctype, name, sm)
                if r0 is not None:
                    rows = range(int(r0), int(r1 or r0) + 1)
                    if len(dims) != 2 or len(vals) != dims[1] or rows[-1] >= dims[0]:
                        raise Fault("%s rows %s: %d values for %s" % (name, key, len(vals), dims))
                    for r in rows:
                        tables.append((name, ctype, [[c_value(v, ctype, sm) for v in vals]], r))
                elif not dims:
                    if len(vals) != 1:
                        raise Fault("%s takes one value" % name)
                    values.setdefault(module, {})[field] = vals[0]
                    lines.append(("scalar", name, ctype, vals, None))
                else:
                    n = count_of(values, module, field)
                    want = dims[0] if n is None else n
                    if len(vals) != want:
                        raise Fault("%s: %d values, its count is %d" % (name, len(vals), want))
                    lines.append(("list", name, ctype, vals, dims[0]))
    # Two-dimensional fields: the rows in use must all be there.
    for name, ctype, rows, r in tables:
        module, field = name.split(".")
        n = count_of(values, module, field)
        if n is not None and r is not None and r >= n:
            raise Fault("%s row %d is beyond its count %d" % (name, r, n))

    out = ["// Generated by tools/scene_builtin_gen.py from orvenna/scene_auto/data/scene_builtin.txt.",
           "// Do not edit: change the data file and run the generator (a test compares the two).",
           '#include "scene_builtin.h"', "", "#include <cstring>", "", "namespace {", ""]
    out.append("const char kScene3dnrTexts[%d][4500] = {" % LEVELS_3DNR)
    for text in texts:
        out.append('    "%s",' % text)
    out.append("};")
    out.append("")
    body = []
    for idx, (name, ctype, rows, r) in enumerate(tables):
        module, field = name.split(".")
        sm = (module, field) in SIGN_MAGNITUDE
        cells = ",\n".join("    {%s}" % ", ".join(c_value(int(v), ctype, sm) for v in row) for row in rows)
        out.append("const %s kTable%d[%d][%d] = {\n%s};" % (ctype, idx, len(rows), len(rows[0]), cells))
        dst = "s->%s%s" % (name.replace(".", "."), "" if r is None else "[%d]" % r)
        body.append("    memcpy(%s, kTable%d, sizeof kTable%d);" % (dst, idx, idx))
    out.append("")
    out.append("}  // namespace")
    out.append("")
    out.append("const char *SceneBuiltin3dnrText(int level)")
    out.append("{")
    out.append("    return level >= 0 && level < %d ? kScene3dnrTexts[level] : nullptr;" % LEVELS_3DNR)
    out.append("}")
    out.append("")
    out.append("void SceneWriteBuiltinSet(SceneParamSet *s)")
    out.append("{")
    for kind, name, ctype, vals, length in lines:
        if kind == "scalar":
            out.append("    s->%s = static_cast<%s>(%s);" % (name, ctype, vals[0]))
        else:
            out.append('    SceneBuiltinList(s->%s, %d, sizeof(s->%s[0]), "%s");' % (
                name, len(vals), name, ",".join(str(v) for v in vals)))
    out += body
    out.append("}")
    open(out_path, "w").write("\n".join(out) + "\n")


if __name__ == "__main__":
    try:
        main()
    except Fault as e:
        print("scene_builtin_gen: %s" % e, file=sys.stderr)
        sys.exit(1)
