// The column descriptor of the cursor library: a key column, a table column
// or a select-list item.
#pragma once

#include <cstdint>

// Item kinds of a select-list item.
inline constexpr uint32_t COLDESC_STAR = 1;        // "*"
inline constexpr uint32_t COLDESC_TABLE_STAR = 2;  // "t.*"
inline constexpr uint32_t COLDESC_EXPRESSION = 3;
inline constexpr uint32_t COLDESC_COLUMN = 4;

struct COLDESC {
    char column[509];   // as used in SQL text
    char table[509];
    char alias[509];    // correlation name, "" when none
    char schema[509];
    char catalog[509];
    int16_t sqlType;    // 0 until known
    uint32_t columnSize;
    int16_t decimalDigits;
    uint8_t orderByMark;  // 1-based ORDER BY item naming a key column, 0 when none
    uint32_t itemKind;    // COLDESC_* for select-list items
    uint8_t nullable;     // table columns: 0 when the catalog says NOT NULL, else 1
    uint8_t systemMaintained;  // table columns: 1 when the server writes it itself
    uint8_t identity;          // table columns: 1 for an identity column
};
