#pragma once

/*  The plug-in binary's stand-ins for the Audio Unit entry points, on systems without Audio Units.

    The binary exports two identical factories, Brindlewave_BetaAUFactory and JuceAUFactory. Each
    creates one processor the way the Audio Unit client does (one instance, every bus enabled) and
    answers a small table of C functions through which a host drives it; `release` destroys it.
    Plain C, so that a host built against another copy of JUCE (or none) can use it.
*/

#ifdef __cplusplus
extern "C"
{
#endif

    typedef struct BrindlewaveAUInstance BrindlewaveAUInstance;

    struct BrindlewaveAUInstance
    {
        /** Destroys the processor and this instance. */
        void (*release) (BrindlewaveAUInstance* self);

        /** Copies the plug-in's name as UTF-8 into `dest` (always terminated); answers its length. */
        int (*getName) (BrindlewaveAUInstance* self, char* dest, int destBytes);

        /** Channels of the main input (`isInput` non-zero) or output bus. */
        int (*getNumChannels) (BrindlewaveAUInstance* self, int isInput);

        /** Prepares for playback at this rate with blocks of at most `maxBlockSize` samples. */
        void (*prepare) (BrindlewaveAUInstance* self, double sampleRate, int maxBlockSize);

        /** Renders one block in place: `channels` holds max(inputs, outputs) channels of
            `numSamples` samples each, inputs on entry and outputs on return.
        */
        void (*render) (BrindlewaveAUInstance* self, float* const* channels, int numChannels, int numSamples);
    };

    /** Signature of both factories. The component description is not needed on this system. */
    typedef BrindlewaveAUInstance* (*BrindlewaveAUFactoryFunction) (const void* componentDescription);

#ifdef __cplusplus
}
#endif
