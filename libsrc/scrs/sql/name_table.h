// The scanner's table of token texts, one per parse.
//
// Every token that carries a value is interned here and the parser reads the
// entry's text.  Texts are compared byte by byte, letter case included, so
// every token keeps its own text.  The table is process-wide and has no lock
// of its own: it is created, used and freed only under the cursor library's
// parse mutex.
#pragma once

#include <cstdint>

// A name-table entry: an owned copy of one token text.
struct NameEntry {
    char *text;
};

// Creates the table; 1, or 0 when that failed.  A table left over from an
// earlier parse is freed first.
int32_t NameTableInit();

// The entry whose text equals text, adding one with a copy of text when
// there is none; NULL when there is no table or memory is exhausted.
NameEntry *NameTableIntern(const char *text);

// Destroys the table with its entries and their texts.
void NameTableFree();
