// The reverse scan: the text converted by the automaton, a block at a time,
// in the built-in output form.
#include <cstring>

#include "emit.h"
#include "matchers.h"

// A block of positions done by one scan down; their sources stand on the
// stack. A whole block is cut into LANES pieces, each scanned from its own
// start, in steps taken together, so that their chains of loads overlap; each
// piece then reads the longest source less one unit past its end, which pays
// while that is short against the piece.
enum { BLOCK_POSITIONS = 4096, LANES = 8, LANE_PIECE = BLOCK_POSITIONS / LANES };
static_assert(BLOCK_POSITIONS % LANES == 0, "a block cuts into whole pieces");

// One step of the automaton down the text, from the state held by unit, in
// the form whose cells are Cell; and the source of the state held.
template <typename Cell>
static HOT_INLINE std::uint32_t Step(const Automaton &a, std::uint32_t held, std::uint16_t unit) {
    std::uint32_t back = a.root[unit];  // loaded by the unit alone, beside the step
    std::uint32_t to = static_cast<const Cell *>(a.cells)[a.column[unit] + held];
    return to == static_cast<Cell>(~Cell{0}) ? back : to;
}

template <typename Cell>
static HOT_INLINE std::uint32_t SourceOf(const Automaton &a, std::uint32_t held) {
    return static_cast<const Cell *>(a.sourceOf)[held];
}

// The state held after the scan has come down to top, from where its state no
// longer depends on what lies further on: the longest source less one unit
// past top, or the text's end.
template <typename Cell>
static RARE std::uint32_t StateAt(const Automaton &a, const std::uint16_t *text,
                                  std::uint32_t length, std::uint32_t top) {
    std::uint32_t reach = a.longest - 1;
    std::uint32_t from = length - top > reach ? top + reach : length;
    std::uint32_t held = 0;
    for (std::uint32_t j = from; j > top; --j) held = Step<Cell>(a, held, text[j - 1]);
    return held;
}

// The sources of the positions from start to end into sources (written): for
// each, the number of the longest source that begins there, 0 for none. A
// whole block of BLOCK_POSITIONS is scanned in lanes, by the narrow form,
// where the longest source is short against a lane's piece.
template <typename Cell>
static COLD void ScanBlock(const Automaton &a, const std::uint16_t *text, std::uint32_t length,
                           std::uint32_t start, std::uint32_t end, std::uint32_t *sources) {
    // The wide form, taken only for tables of more states than 16 bits can
    // number, is scanned in one lane, so that the program carries the lanes'
    // code once.
    if (sizeof(Cell) > 2 || end - start != BLOCK_POSITIONS || a.longest > LANE_PIECE / 4) {
        std::uint32_t held = StateAt<Cell>(a, text, length, end);
        for (std::uint32_t j = end; j > start; --j) {
            held = Step<Cell>(a, held, text[j - 1]);
            sources[j - 1 - start] = SourceOf<Cell>(a, held);
        }
        return;
    }
    std::uint32_t held[LANES];
    for (std::uint32_t lane = 0; lane < LANES; ++lane)
        held[lane] = StateAt<Cell>(a, text, length, start + (lane + 1) * LANE_PIECE);
    for (std::uint32_t k = LANE_PIECE; k > 0; --k) {
        for (std::uint32_t lane = 0; lane < LANES; ++lane) {
            std::uint32_t at = lane * LANE_PIECE + k - 1;
            held[lane] = Step<Cell>(a, held[lane], text[start + at]);
            sources[at] = SourceOf<Cell>(a, held[lane]);
        }
    }
}

// A position that the pass up a block does not take at once: the rule chosen
// for a source, written as the walk writes it, or a unit where no source
// begins through the plain encoder, which writes any unit as the walk does.
// Out of the pass's loop, which it would only make longer.
template <bool fill>
static RARE void PutSlowly(Sink *sink, const Replacements &replacements, const std::uint32_t *rule,
                           std::uint16_t unit) {
    if (rule)
        PutReplacement<fill>(sink, replacements, rule);
    else
        PutPlain<fill>(sink, unit);
}

// The scratch's bytes, up to to, copied out to the output when filling, only
// counted when measuring (output null); returns where the emptied scratch
// begins.
static HOT_INLINE unsigned char *EmptyScratch(Sink *sink, unsigned char *to,
                                              const unsigned char *output) {
    sink->at = to;
    if (output) {
        Flush(sink);
    } else {
        sink->size += static_cast<std::size_t>(to - sink->scratch);
        sink->at = sink->scratch;
    }
    return sink->at;
}

// Where a scan keeps the sources of a block, and the block's length in *block
// (written): the buffer on the stack, or a block twice the longest source
// where that passes it, so that the scan reads at most half a block again past
// each block's end. The buffer lent holds 3 * states entries, and the states
// are more than the longest source's units.
static std::uint32_t *BlockBuffer(const Automaton &a, std::uint32_t *onStack,
                                  std::uint32_t *block) {
    if (a.longest <= BLOCK_POSITIONS / 2) {
        *block = BLOCK_POSITIONS;
        return onStack;
    }
    *block = 2 * a.longest;
    return a.scanBuffer;
}

// One pass of the scan: the measuring pass without fill, the filling pass
// with. Up each block, a unit where no source begins goes on by one, its
// bytes from the table when it has them and no surrogate half waits; a rule
// whose short encoded bytes need no plain encoder is copied at
// once, a tied one's chosen rule as well; every other position is written as
// the walk writes it.
static std::uint32_t Scan(const std::uint16_t *text, std::uint32_t length, unsigned char *output,
                          const RuleSet *rules, std::uint64_t base) {
    // Both passes write into the scratch, so that one loop serves them; the
    // measuring pass, without output, only counts what each flush would copy.
    unsigned char scratch[SCRATCH_BYTES];
    Sink sink = StartSink(scratch, output);
    sink.full = scratch + SCRATCH_BYTES - SCRATCH_SLACK;
    UnitBytesTable table;
    MakeUnitBytesTable(&table);
    const Automaton &a = rules->automaton;
    const std::uint32_t *words = rules->index.words;
    const Replacements replacements = {rules->table.ruleText, rules->table.toStart,
                                       rules->table.toLength,
                                       reinterpret_cast<const unsigned char *>(words)};
    const bool wide = a.form == AUTOMATON_WIDE;
    std::uint32_t onStack[BLOCK_POSITIONS], block;
    std::uint32_t *found = BlockBuffer(a, onStack, &block);
    std::uint32_t p = 0;
    while (p < length) {
        std::uint32_t start = p;
        std::uint32_t end = length - p > block ? p + block : length;
        if (wide)
            ScanBlock<std::uint32_t>(a, text, length, start, end, found);
        else
            ScanBlock<std::uint16_t>(a, text, length, start, end, found);
        unsigned char *to = sink.at;
        while (p < end) {
            if (to > sink.full) to = EmptyScratch(&sink, to, output);
            std::uint32_t number = found[p - start];
            std::uint16_t unit = text[p];
            if (!number && unit < BYTES_TABLE_UNITS && !sink.pendingHigh) {
                PutUnitBytes<true>(table.entries[unit], &to, nullptr);
                ++p;
                continue;
            }
            // The rule taken among the source's ties: the one at (base + p) mod
            // count.
            const AutomatonSource &source = a.sources[number];
            const std::uint32_t *rule = nullptr;
            if (number) {
                std::uint32_t choice = source.count > 1 ? TieChoice(base, p, source.count) : 0;
                rule = Record(words, source.firstRule + choice);
                // A replacement for the plain encoder has OUTPUT_PLAIN in its
                // length, which makes it too long for a quick copy.
                std::uint32_t bytes = RuleOutputLength(rule);
                if (bytes <= SHORT_OUTPUT && !sink.pendingHigh) {
                    // The measuring pass needs only the length.
                    if (output) CopyReplacement(to, replacements.bytes + RuleOutputAt(rule), bytes);
                    to += bytes;
                    p += source.length;
                    continue;
                }
            }
            // The slow ways write as the walk's passes do: the measuring pass
            // counts into the sink's size, beside what the scratch holds.
            sink.at = to;
            if (output)
                PutSlowly<true>(&sink, replacements, rule, unit);
            else
                PutSlowly<false>(&sink, replacements, rule, unit);
            to = sink.at;
            p += source.length;  // source 0 takes its one unit
        }
        sink.at = to;
        // A replacement can be long: stop as soon as the size is past 32 bits.
        if (!output && sink.size + static_cast<std::size_t>(to - scratch) > 0xFFFFFFFFu) return 0;
    }
    if (output) return FinishSink<true>(&sink, output);
    sink.size += static_cast<std::size_t>(sink.at - scratch);
    return FinishSink<false>(&sink, output);
}

std::uint32_t ScanText(const std::uint16_t *text, std::uint32_t length, unsigned char *output,
                       const RuleSet *rules, std::uint64_t base) {
    return Scan(text, length, output, rules, base);
}
