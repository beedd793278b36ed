// types.h - the filter types, described once: for each item of the "Filter
// Type" list its name as the list shows it, which controls it reads and
// whether the module designs it.
//
// Everything that names or tells the types apart reads this table (the pin
// table, the design, the tool, the benchmarks, the tests). Header-only,
// constexpr and free of the variant, so that the tool includes it without
// linking the filter library. The list is stored by item index in saved
// patches: rows keep their places, and a new type comes after the last one.
// Item indices past the table are "not Custom, designs nothing".
// (CONTRIBUTING.md, Adding a filter type)
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>

namespace veltrane {

// The items of the "Filter Type" list, in the list's order (the rows below).
// The pin stores any 16-bit item index; every index the table does not design
// changes no coefficient.
enum class FilterType : int32_t {
    lp = 0,
    hp = 1,
    bp = 2,        // band-pass, 0 dB at the centre frequency
    notch = 3,
    eq_peak = 4,
    low_shelf = 5,
    high_shelf = 6,
    custom = 7,    // the coefficients come from the pins "a0" .. "b2"
};

struct FilterTypeRow {
    FilterType type;       // the row's own item index
    const char* name;      // the item as the "Filter Type" list shows it
    const char* key;       // the same in identifiers: benchmark and test case names
    bool designs;          // designed from "Center Freq" (and what it reads below)
    bool reads_bandwidth;  // "Bandwidth" (octaves)
    bool reads_gain;       // "Gain" (dB)
};

inline constexpr FilterTypeRow filter_types[] = {
    // type                    name          key           designs bandwidth gain
    {FilterType::lp,         "LP",         "lp",         true,  true,  false},
    {FilterType::hp,         "HP",         "hp",         true,  true,  false},
    {FilterType::bp,         "BP",         "bp",         true,  true,  false},
    {FilterType::notch,      "Notch",      "notch",      true,  true,  false},
    {FilterType::eq_peak,    "EQ Peak",    "peak",       true,  true,  true},
    {FilterType::low_shelf,  "Low Shelf",  "low_shelf",  true,  false, true},   // slope 1
    {FilterType::high_shelf, "High Shelf", "high_shelf", true,  false, true},   // slope 1
    {FilterType::custom,     "Custom",     "custom",     false, false, false},  // pins a0 .. b2
};

constexpr int32_t filter_type_count = static_cast<int32_t>(std::size(filter_types));

namespace filter_types_detail {

constexpr bool rows_in_item_order()
{
    for (int32_t i = 0; i < filter_type_count; ++i)
        if (static_cast<int32_t>(filter_types[i].type) != i)
            return false;
    return true;
}
static_assert(rows_in_item_order(), "one row per item, in the order of FilterType");
static_assert(filter_type_count <= 32, "is_designed keeps the designed items in one 32-bit mask");

// Bit i: item i designs (and reads `what`, unless it is null).
constexpr uint32_t designed_mask(bool FilterTypeRow::*what = nullptr)
{
    uint32_t mask = 0;
    for (const FilterTypeRow& row : filter_types)
        if (row.designs && (what == nullptr || row.*what))
            mask |= 1u << static_cast<uint32_t>(row.type);
    return mask;
}

constexpr int32_t designed_count()
{
    int32_t n = 0;
    for (const FilterTypeRow& row : filter_types)
        n += row.designs ? 1 : 0;
    return n;
}

constexpr size_t length(const char* text)
{
    size_t n = 0;
    while (text[n] != '\0')
        ++n;
    return n;
}

// The names joined by commas, and the terminating zero.
constexpr size_t item_list_size()
{
    size_t n = 0;
    for (const FilterTypeRow& row : filter_types)
        n += length(row.name) + 1;  // a comma after each but the last, the zero after that
    return n;
}

constexpr std::array<char, item_list_size()> item_list()
{
    std::array<char, item_list_size()> text{};
    size_t at = 0;
    for (int32_t i = 0; i < filter_type_count; ++i) {
        if (i > 0)
            text[at++] = ',';
        for (const char* c = filter_types[i].name; *c != '\0'; ++c)
            text[at++] = *c;
    }
    text[at] = '\0';
    return text;
}

constexpr std::array<FilterType, designed_count()> designed_list()
{
    std::array<FilterType, designed_count()> types{};
    size_t at = 0;
    for (const FilterTypeRow& row : filter_types)
        if (row.designs)
            types[at++] = row.type;
    return types;
}

inline constexpr std::array<char, item_list_size()> item_list_text = item_list();
inline constexpr uint32_t designed_items = designed_mask();
inline constexpr uint32_t bandwidth_items = designed_mask(&FilterTypeRow::reads_bandwidth);
inline constexpr uint32_t gain_items = designed_mask(&FilterTypeRow::reads_gain);

constexpr bool in_mask(uint32_t mask, FilterType type)
{
    const auto item = static_cast<uint32_t>(type);
    return item < 32u && ((mask >> item) & 1u) != 0;
}

}  // namespace filter_types_detail

// The "Filter Type" pin's item list, as the module describes it: the names,
// comma-separated, in item order.
inline constexpr const char* filter_type_items = filter_types_detail::item_list_text.data();

// The types the module designs, in item order: what the tests loop over.
inline constexpr auto designed_types = filter_types_detail::designed_list();

// The row of an item index, or null for an index past the table (the tool
// may talk to a module with more items than it knows).
constexpr const FilterTypeRow* filter_type_row(int32_t item)
{
    return item >= 0 && item < filter_type_count ? &filter_types[item] : nullptr;
}

constexpr const FilterTypeRow& row_of(FilterType type)
{
    return filter_types[static_cast<int32_t>(type)];
}

// True for the types the module designs; "Custom" and every item index past
// the table (any value compared unsigned, so negative ones too) change no
// coefficient.
constexpr bool is_designed(FilterType type)
{
    return filter_types_detail::in_mask(filter_types_detail::designed_items, type);
}

// Which controls a designed type reads (false for every other item).
constexpr bool reads_bandwidth(FilterType type)
{
    return filter_types_detail::in_mask(filter_types_detail::bandwidth_items, type);
}
constexpr bool reads_gain(FilterType type)
{
    return filter_types_detail::in_mask(filter_types_detail::gain_items, type);
}

}  // namespace veltrane
