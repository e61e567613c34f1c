#!/usr/bin/env python3
"""Generate libsrc/util/case_tables.cpp: the simple case mappings of Unicode 3.2.0.

The driver upper- and lower-cases identifiers with the one-to-one case mappings
of Unicode 3.2.0 (UnicodeData.txt fields 12 and 13), so that its results do not
move with the Unicode version of whatever library happens to be installed.

Python's unicodedata.ucd_3_2_0 knows which code points 3.2.0 assigned, but it
keeps no case data of its own: str.upper() and str.lower() always use the
interpreter's current database, and they return the full mapping, which for a
few characters (U+00DF, U+0130, the Greek letters with ypogegrammeni, the
Latin and Armenian ligatures) has several characters.
The 3.2.0 simple mappings are therefore rebuilt as follows:

  1. Take every code point that 3.2.0 assigned.
  2. Its simple mapping is the current one-character mapping.  Where the current
     full uppercase has several characters, the simple uppercase is the
     one-character titlecase when there is one (the Greek letters with
     ypogegrammeni, U+1F80 -> U+1F88, U+1FB3 -> U+1FBC, ...), otherwise there is
     none (U+00DF, U+FB00, ...).  The only multi-character full lowercase,
     U+0130, has the simple lowercase U+0069.
  3. Drop every mapping whose target 3.2.0 had not assigned: those were added
     later together with the new letter (Georgian Mtavruli, Cherokee small
     letters, the Latin capitals of U+2C60 and U+A720, ...).
  4. U+03F2 GREEK LUNATE SIGMA SYMBOL mapped to U+03A3 in 3.2.0; from 4.0 on it
     maps to the then new U+03F9, which step 3 drops, so its 3.2.0 mapping is
     restored here.

The result is checked against what 3.2.0 is known to contain: 759 uppercase
and 749 lowercase mappings and a set of sample entries.  The script refuses to
write anything when a check fails.

Entry layout (32 bits): bits 0-17 code point, bits 18-30 magnitude of the
delta, bit 31 set when the delta is negative; the mapped character is code
point + delta.  Two lowercase deltas (U+212A KELVIN SIGN -> k, U+212B ANGSTROM
SIGN -> U+00E5) do not fit 13 bits; their entries carry the escape value
"negative zero" (bit 31 set, magnitude 0) and the real delta is kept in a
small side table.

Usage: scripts/gen_case_tables.py [output path]
"""

import os
import sys
import unicodedata

UCD = unicodedata.ucd_3_2_0
EXPECTED_UPPER = 759
EXPECTED_LOWER = 749
MAX_MAGNITUDE = (1 << 13) - 1
ESCAPE_BITS = 1 << 31

# Mappings of 3.2.0 that the current database no longer has (see step 4).
UPPER_OVERRIDES = {0x03F2: 0x03A3}
LOWER_OVERRIDES = {0x0130: 0x0069}


def assigned(cp):
    return UCD.category(chr(cp)) != 'Cn'


def code_points():
    for cp in range(0x110000):
        if 0xD800 <= cp <= 0xDFFF:
            continue
        if assigned(cp):
            yield cp


def simple_upper(cp):
    c = chr(cp)
    full = c.upper()
    if len(full) == 1:
        return ord(full)
    title = c.title()
    if len(title) == 1 and title != c:
        return ord(title)
    return cp


def simple_lower(cp):
    full = chr(cp).lower()
    if len(full) == 1:
        return ord(full)
    if cp in LOWER_OVERRIDES:
        return LOWER_OVERRIDES[cp]
    raise SystemExit('unexpected multi-character lowercase for U+%04X' % cp)


def build(mapper, overrides):
    table = {}
    for cp in code_points():
        target = mapper(cp)
        if target != cp and assigned(target):
            table[cp] = target
    for cp, target in overrides.items():
        table[cp] = target
    return dict(sorted(table.items()))


def check(upper, lower):
    problems = []
    if len(upper) != EXPECTED_UPPER:
        problems.append('upper table has %d entries, expected %d' % (len(upper), EXPECTED_UPPER))
    if len(lower) != EXPECTED_LOWER:
        problems.append('lower table has %d entries, expected %d' % (len(lower), EXPECTED_LOWER))
    samples_upper = {0x0061: 0x0041, 0x007A: 0x005A, 0x00B5: 0x039C, 0x00E0: 0x00C0,
                     0x00FE: 0x00DE, 0x00FF: 0x0178, 0x0101: 0x0100, 0x0131: 0x0049,
                     0x017F: 0x0053, 0x03C2: 0x03A3, 0x03F2: 0x03A3, 0x1F80: 0x1F88,
                     0xFF41: 0xFF21, 0xFF5A: 0xFF3A, 0x10428: 0x10400, 0x1044D: 0x10425}
    samples_lower = {0x0041: 0x0061, 0x00C0: 0x00E0, 0x00DE: 0x00FE, 0x0100: 0x0101,
                     0x0130: 0x0069, 0x2126: 0x03C9, 0x212A: 0x006B, 0x212B: 0x00E5,
                     0x10400: 0x10428, 0x10425: 0x1044D}
    for name, table, samples in (('upper', upper, samples_upper), ('lower', lower, samples_lower)):
        for cp, target in samples.items():
            if table.get(cp) != target:
                problems.append('%s U+%04X maps to %r, expected U+%04X' % (name, cp, table.get(cp), target))
    for cp in (0x00DF, 0x00F7, 0x1F88):
        if cp in upper:
            problems.append('upper U+%04X must have no simple mapping' % cp)
    if min(upper) != 0x0061 or max(upper) != 0x1044D:
        problems.append('upper table range U+%04X..U+%04X' % (min(upper), max(upper)))
    if min(lower) != 0x0041 or max(lower) != 0x10425:
        problems.append('lower table range U+%04X..U+%04X' % (min(lower), max(lower)))
    if problems:
        raise SystemExit('case tables do not match Unicode 3.2.0:\n  ' + '\n  '.join(problems))


def pack(table):
    entries, escapes = [], []
    for cp, target in table.items():
        delta = target - cp
        magnitude = abs(delta)
        if magnitude > MAX_MAGNITUDE:
            entries.append(cp | ESCAPE_BITS)
            escapes.append((cp, delta))
            continue
        entries.append(cp | (magnitude << 18) | (ESCAPE_BITS if delta < 0 else 0))
    return entries, escapes


def emit_array(out, name, entries):
    out.append('const uint32_t %s[%d] = {' % (name, len(entries)))
    for i in range(0, len(entries), 6):
        out.append('    ' + ' '.join('0x%08X,' % e for e in entries[i:i + 6]))
    out.append('};')
    out.append('')


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, 'libsrc', 'util', 'case_tables.cpp')
    if UCD.unidata_version != '3.2.0':
        raise SystemExit('unicodedata.ucd_3_2_0 reports version %s' % UCD.unidata_version)
    upper = build(simple_upper, UPPER_OVERRIDES)
    lower = build(simple_lower, {})
    check(upper, lower)
    upper_entries, upper_escapes = pack(upper)
    lower_entries, lower_escapes = pack(lower)
    escapes = sorted(upper_escapes + lower_escapes)
    if sorted(e[0] for e in escapes) != [0x212A, 0x212B]:
        raise SystemExit('unexpected oversized deltas: %r' % escapes)

    out = [
        '// Generated by scripts/gen_case_tables.py from Python\'s unicodedata.ucd_3_2_0.',
        '// Do not edit: change the script and run it again.',
        '//',
        '// Simple (one-to-one) case mappings of Unicode 3.2.0, sorted by code point.',
        '// Entry: bits 0-17 code point, bits 18-30 |delta|, bit 31 delta negative.',
        '// An entry with bit 31 set and a zero magnitude takes its delta from',
        '// case_wide_deltas, for the two deltas that need more than 13 bits.',
        '',
        '#include "util/utf8.h"',
        '',
        'static_assert(CASE_UPPER_COUNT == %d && CASE_LOWER_COUNT == %d);' % (len(upper_entries), len(lower_entries)),
        '',
    ]
    emit_array(out, 'case_upper_table', upper_entries)
    emit_array(out, 'case_lower_table', lower_entries)
    out.append('const CaseWideDelta case_wide_deltas[%d] = {' % len(escapes))
    for cp, delta in escapes:
        out.append('    {0x%05X, %d},' % (cp, delta))
    out.append('};')
    out.append('')
    with open(path, 'w', newline='\n') as f:
        f.write('\n'.join(out))
    print('wrote %s: %d upper, %d lower entries' % (path, len(upper_entries), len(lower_entries)))


if __name__ == '__main__':
    main()
