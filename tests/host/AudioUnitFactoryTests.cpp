/*
 * Checks each exported Audio Unit factory of the built plug-in binary, loading the binary as a
 * dynamic library and using only its C function table. Before each test, the fixture opens the
 * binary and looks up the factory symbol named by the test parameter. Each test creates instances,
 * calls prepare before render, and ends each instance with release.
 */
#include "platform/AudioUnitFactory.h"
#include "tests/host/support/PluginHost.h"
#include "tests/host/support/TestSignals.h"

#include <gtest/gtest.h>

// The Audio Unit factory stand-ins, found in the built plug-in binary and driven through their C
// interface only.

namespace
{
using namespace brindlewave::host;

class AudioUnitFactoryTest : public testing::TestWithParam<const char*>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (library.open (builtPluginBinary().getFullPathName())) << builtPluginBinary().getFullPathName();
        // The parameter is the exported symbol's name, and a missing export leaves factory null.
        factory = reinterpret_cast<BrindlewaveAUFactoryFunction> (library.getFunction (GetParam()));
        ASSERT_NE (factory, nullptr) << GetParam() << " is not exported";
    }

    juce::DynamicLibrary library;
    BrindlewaveAUFactoryFunction factory = nullptr;
};

TEST_P (AudioUnitFactoryTest, CreatesAStereoInstanceThatPassesAudioThrough)
{
    auto* instance = factory (nullptr);
    ASSERT_NE (instance, nullptr);

    char name[64] {};
    // The return is the name's length without the terminator: "Brindlewave Beta" has 16
    // characters.
    EXPECT_EQ (instance->getName (instance, name, (int) sizeof (name)), 16);
    EXPECT_STREQ (name, "Brindlewave Beta");

    // A 5-byte buffer holds 4 characters plus the terminator, so the longer name must be cut to
    // exactly 4.
    char shortName[5] {};
    instance->getName (instance, shortName, (int) sizeof (shortName));
    EXPECT_EQ (std::strlen (shortName), 4u) << "the copy is cut and terminated";

    EXPECT_EQ (instance->getNumChannels (instance, 1), 2);
    EXPECT_EQ (instance->getNumChannels (instance, 0), 2);

    instance->prepare (instance, 48000.0, 512);

    const auto input = noiseWithNonFiniteSamples (2, 512, 21);
    auto buffer = input;
    instance->render (instance, buffer.getArrayOfWritePointers(), 2, 512);
    EXPECT_TRUE (passedThrough (input, buffer));

    instance->release (instance);
}

TEST_P (AudioUnitFactoryTest, InstancesAreIndependent)
{
    auto* first = factory (nullptr);
    auto* second = factory (nullptr);
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);
    EXPECT_NE (first, second);

    // Releasing the first instance before using the second shows that one release leaves the other
    // working.
    first->release (first);

    second->prepare (second, 44100.0, 64);
    const auto input = noiseWithNonFiniteSamples (2, 64, 8);
    auto buffer = input;
    second->render (second, buffer.getArrayOfWritePointers(), 2, 64);
    EXPECT_TRUE (passedThrough (input, buffer));

    second->release (second);
}

// The lambda makes each symbol name the suffix of its test's name.
INSTANTIATE_TEST_SUITE_P (Factories,
                          AudioUnitFactoryTest,
                          testing::Values ("Brindlewave_BetaAUFactory", "JuceAUFactory"),
                          [] (const auto& testInfo)
                          { return std::string (testInfo.param); });
} // namespace
