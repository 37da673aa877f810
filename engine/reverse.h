// The reverse-scan automaton: the second way to find the matches, for long
// texts.
//
// It is the Aho-Corasick automaton over the reversed sources, every step in a
// table. Run from right to left over the text, after it has read a unit its
// state stands for the longest run from that unit on that ends some source, and
// the state alone tells the longest source that begins at that unit. A state
// depends only on the next `longest` units, so the text is done in blocks: a
// scan down from a little past the block's end finds each position's longest
// source, and a pass up the block takes the matches as the walk does. Each unit
// is read once whatever the table, where the walk reads a unit again for every
// source it is a part of.
//
// Its states are numbered by depth, the root 0. Units are grouped in classes:
// class 1 for every unit that no state but the root goes on with (the units no
// source holds, and the first units of sources that hold them nowhere else),
// whose steps are read from the root's own row, then a class for each other
// unit of the sources. Its cells are stored a class at a time, each the next
// state's number, so that a column's start depends on the unit alone and a
// step's chain is one load; each state's source is in an array of its own.
// The cells are 16 bits (narrow) for fewer than 65,535 states, else 32 (wide).
// Both read units of class 1 from a full row of the root, one cell a unit.
//
// The block also holds the sources as the pass up a block needs them (their
// length, their rules' record in the index, and their encoded replacement when
// it can be copied at once), and the build's scratch.
#ifndef REVERSE_H
#define REVERSE_H

#include <cstdint>

#include "index.h"

// The automaton's forms; AUTOMATON_NONE when none is built.
enum AutomatonForm { AUTOMATON_NONE, AUTOMATON_NARROW, AUTOMATON_WIDE };

// The cells that send a step to the root's row of units, one a form: no state
// but the root goes on with a unit of class 1.
enum : std::uint32_t { NARROW_MARK = 0xFFFF, WIDE_MARK = ~0u };

// The largest block an automaton may take: the process is a 32-bit one, which
// also needs room for the text and its result. Past it the walk runs.
enum : std::uint32_t { AUTOMATON_BUDGET = 32u << 20 };

// A source as the pass up a block takes it: its length in units, and the
// first of its rules' records in the index and their number, in table order.
struct AutomatonSource {
    std::uint32_t length;
    std::uint32_t firstRule;
    std::uint32_t count;
};

// What the counting pass finds and the filling pass builds by.
struct AutomatonShape {
    std::uint32_t states;   // the root included
    std::uint32_t classes;  // class 0 unused, class 1 the root's units, then one a unit
    std::uint32_t sources;  // distinct sources
    std::uint32_t longest;  // units of the longest source
    AutomatonForm form;
    std::uint32_t bytes;  // the block's size
};

// A built automaton, pointing into its block.
struct Automaton {
    AutomatonForm form;              // AUTOMATON_NONE: none built, the walk runs
    const void *cells;               // classes * states cells, 16-bit or 32-bit
    const std::uint32_t *column;     // INDEX_UNITS entries: where a unit's column begins
    const std::uint32_t *root;       // INDEX_UNITS entries: the root's step by each unit
    const void *sourceOf;            // states cells: each state's source, 0 for none
    const AutomatonSource *sources;  // sources + 1 entries, by number from 1
    // Where a scan keeps the sources of a block longer than its own, which it
    // takes when the longest source passes half of its own block, so that the
    // units it reads past a block's end stay fewer than the block's: the
    // build's scratch, done with once it is built, 3 * states entries.
    std::uint32_t *scanBuffer;
    std::uint32_t states;
    std::uint32_t classes;
    std::uint32_t longest;
};

// The counting pass, over the ruleCount rules of ruleText, fromStart and
// fromLength: sorted (read and written, ruleCount entries) holds on entry the
// rule numbers in an order where equal sources lie together, as the index's
// counting pass leaves them, and on return sorted by reversed source (unless
// the count stops early); puts the automaton's parts in *shape (written), its
// form chosen as the table's cells fit, and returns its size in bytes, 0 when
// no form fits AUTOMATON_BUDGET (nothing to build: the walk runs). When the
// distinct sources alone pass the budget, it stops before the sort. form,
// when not AUTOMATON_NONE, asks for that form wherever it can be had (the
// tests run both).
std::uint32_t MeasureAutomaton(const std::uint16_t *ruleText, const std::int32_t *fromStart,
                               const std::int32_t *fromLength, std::int32_t ruleCount,
                               std::int32_t *sorted, AutomatonShape *shape,
                               AutomatonForm form = AUTOMATON_NONE);

// How far the index's trie follows the length units at units (at least one):
// the number of units from the first that a source begins with (0 when none
// begins with the first), as a walk reads them, through the trie and then the
// rest of a tail's one source. Puts the last node reached in *record (written;
// 0 for none): for a source of the index, its node or the tail it ends in,
// which hold its rule records.
std::uint32_t FollowIndex(const std::uint32_t *words, const std::uint16_t *units,
                          std::uint32_t length, std::uint32_t *record);

// The filling pass: builds the automaton of the given shape into block
// (written, of its size, 4-byte aligned), from sorted and shape as the counting
// pass left them and index, the index over the same rules (its records and
// encoded replacements), and points *automaton (written) into it. Allocates
// nothing. Returns the bytes it laid out, which the caller holds against the
// measured size.
std::uint32_t BuildAutomaton(const std::uint16_t *ruleText, const std::int32_t *fromStart,
                             const std::int32_t *fromLength, std::int32_t ruleCount,
                             const std::int32_t *sorted, const AutomatonShape *shape,
                             const RuleIndex *index, void *block, Automaton *automaton);

#endif
