#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace zvl
{
/** The pips of a die face (1..6) as fractions of the die's body, left to right, top to bottom;
    a face outside 1..6 has none. */
std::vector<juce::Point<float>> dicePips (int face);

/** The small die of the card randomisers and of "Randomize everything": a release inside it
    shows a new face and runs `onClick`; the face is decoration and steers nothing. */
class DiceButton : public juce::Component, public juce::SettableTooltipClient
{
public:
    /** `random` draws the faces; it must outlive the die (the page passes the per-thread
        system generator). */
    explicit DiceButton (juce::Random& random = juce::Random::getSystemRandom());
    ~DiceButton() override;

    std::function<void()> onClick;

    int getFace() const noexcept { return face; }

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    static constexpr int initialFace = 5;

    juce::Random& random;
    int face = initialFace;
    bool hovered = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DiceButton)
};
} // namespace zvl
