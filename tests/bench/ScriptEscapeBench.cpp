#include <juce_gui_extra/juce_gui_extra.h>

#include <benchmark/benchmark.h>

// The web view hands every answer to the page inside a script, its JSON text escaped for a string
// between apostrophes. Here that escape runs on texts of one kind of character, up to the size of
// the largest workspace text (262,144 bytes), beside a plain copy of the same bytes into a new
// string. The first argument is the kind of text, the second its size in bytes: a linear escape
// takes four times as long for four times the text, and bytes_per_second compares it with the copy.

namespace
{
const char* const kindNames[] = { "letters", "backslashes", "apostrophes", "quotes, backslashes and apostrophes" };
const char* const kindUnits[] = { "a", "\\", "'", "\"\\'\\" };

juce::String textOf (const benchmark::State& state)
{
    const auto& unit = kindUnits[state.range (0)];
    return juce::String::repeatedString (unit, (int) state.range (1) / (int) std::strlen (unit));
}

template <typename Transform>
void measure (benchmark::State& state, Transform&& transform)
{
    const auto text = textOf (state);

    for (auto _ : state)
    {
        const auto result = transform (text);
        benchmark::DoNotOptimize (result.toRawUTF8());
    }

    state.SetBytesProcessed (state.iterations() * state.range (1));
    state.SetLabel (kindNames[state.range (0)]);
}

void escapeForScript (benchmark::State& state)
{
    measure (state, [] (const juce::String& text)
             { return juce::detail::WebViewScriptText::escapeForSingleQuotes (text); });
}

void copyIntoNewString (benchmark::State& state)
{
    measure (state, [] (const juce::String& text)
             { return juce::String::fromUTF8 (text.toRawUTF8(), (int) text.getNumBytesAsUTF8()); });
}

void textsOfEachKind (benchmark::internal::Benchmark* benchmark)
{
    benchmark->ArgsProduct ({ { 0, 1, 2, 3 }, { 65536, 262144 } })->Unit (benchmark::kMicrosecond);
}

BENCHMARK (escapeForScript)->Apply (textsOfEachKind);
BENCHMARK (copyIntoNewString)->Apply (textsOfEachKind);
} // namespace

BENCHMARK_MAIN();
