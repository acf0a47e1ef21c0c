#pragma once

#include <juce_core/juce_core.h>

#include <initializer_list>
#include <utility>

/** Building blocks of the answers that native functions give the page. */
namespace vorn::bridge
{
/** An answer object whose properties stand in the order given. */
inline juce::var answerObject (std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    juce::DynamicObject::Ptr object (new juce::DynamicObject());

    for (const auto& [name, value] : properties)
        object->setProperty (name, value);

    return juce::var (object.get());
}

// Refusal values shared by several functions.
inline juce::var refuseWithNull() { return {}; }
inline juce::var refuseWithFalse() { return false; }
inline juce::var refuseWithMinusOne() { return -1.0; }
} // namespace vorn::bridge
