/*
 * The sign-in card: two fields and two buttons placed by authLayout, painted over the canvas with
 * a title, captions above the fields and a red message. Return in either field and the submit
 * button both run submit, which checks the fields, then hands the email and password to the
 * processor's authRequest at the path for the current mode. The mode button flips registerMode,
 * and syncMode rewrites the button texts and clears the message. A message comes either from the
 * panel's own check or from showServerError, which uses lastServerError so that a repeated server
 * error does not hide a newer check message.
 */
#include "AuthPanel.h"

#include "EditorLayout.h"
#include "Fonts.h"
#include "Palette.h"

#include <app/PluginProcessor.h>
#include <cloud/ServiceRequest.h>

namespace zvl
{
namespace
{
constexpr float captionKerning = 0.16f;
constexpr juce::juce_wchar bullet = 0x2022;

// One look for both fields, with the placeholder shown in dim text while the field is empty.
void styleField (juce::TextEditor& field, const juce::String& placeholder)
{
    field.setFont (uiFont (15.0f, false));
    field.setColour (juce::TextEditor::backgroundColourId, juce::Colour (palette::surface));
    field.setColour (juce::TextEditor::outlineColourId, juce::Colour (palette::border));
    field.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (palette::accent));
    field.setColour (juce::TextEditor::textColourId, juce::Colour (palette::text));
    field.setTextToShowWhenEmpty (placeholder, juce::Colour (palette::dimText));
    field.setIndents (12, 8);
}
} // namespace

juce::String authPath (bool registerMode)
{
    return registerMode ? endpoint::registerAccount : endpoint::login;
}

AuthPanel::AuthPanel (ZarvelAudioProcessor& p) : processor (p)
{
    styleField (emailEditor, "you@studio.example");
    emailEditor.onReturnKey = [this] { submit(); };
    addAndMakeVisible (emailEditor);

    styleField (passwordEditor, "Password");
    // Typed characters show as bullets.
    passwordEditor.setPasswordCharacter (bullet);
    passwordEditor.onReturnKey = [this] { submit(); };
    addAndMakeVisible (passwordEditor);

    submitButton.setColour (juce::TextButton::buttonColourId, juce::Colour (palette::accent));
    submitButton.setColour (juce::TextButton::textColourOffId, juce::Colour (palette::background));
    submitButton.onClick = [this] { submit(); };
    addAndMakeVisible (submitButton);

    modeButton.setColour (juce::TextButton::buttonColourId, juce::Colour (palette::cardBody));
    modeButton.setColour (juce::TextButton::textColourOffId, juce::Colour (palette::lightAccent));
    modeButton.onClick = [this]
    {
        registerMode = ! registerMode;
        syncMode();
    };
    addAndMakeVisible (modeButton);

    // The buttons have no text until syncMode sets it for the starting mode, sign-in.
    syncMode();
}

AuthPanel::~AuthPanel() = default;

void AuthPanel::syncMode()
{
    submitButton.setButtonText (registerMode ? "Create Account" : "Sign In");
    modeButton.setButtonText (registerMode ? "Have an account?  Sign in" : "New to VESK?  Create an account");
    message.clear();
    repaint();
}

void AuthPanel::submit()
{
    // Only the email is trimmed; a password's spaces are kept as typed.
    const auto email = emailEditor.getText().trim();
    const auto password = passwordEditor.getText();
    if (email.isEmpty() || password.isEmpty())
    {
        // Set directly, leaving lastServerError alone, so a server error equal to the last one
        // cannot replace this text.
        message = "Enter your email and password.";
        repaint();
        return;
    }

    // A new request makes every earlier message stale, the panel's own included.
    clearMessages();
    // The full address is the service base URL followed by the path for the mode.
    processor.authRequest (serviceBaseUrl() + authPath (registerMode), email, password);
}

void AuthPanel::showServerError (const juce::String& error)
{
    // An error equal to the last one passed in is ignored, so a check message shown since then
    // stays until the error text changes.
    if (error == lastServerError)
        return;
    lastServerError = error;
    // Repaints only when the shown text would change.
    if (message != error)
    {
        message = error;
        repaint();
    }
}

void AuthPanel::clearMessages()
{
    lastServerError.clear();
    // Repaints only when a message was on screen.
    if (message.isNotEmpty())
    {
        message.clear();
        repaint();
    }
}

void AuthPanel::resized()
{
    // The card and message areas are kept for paint, which draws them itself.
    const auto l = authLayout (getWidth(), getHeight());
    cardBounds = l.card;
    messageBounds = l.message;
    emailEditor.setBounds (l.email);
    passwordEditor.setBounds (l.password);
    submitButton.setBounds (l.submit);
    modeButton.setBounds (l.mode);
}

void AuthPanel::paint (juce::Graphics& g)
{
    static constexpr float cardRadius = 16.0f;
    drawCanvas (g, getLocalBounds());
    drawCard (g, cardBounds.toFloat(), cardRadius, juce::Colour (palette::cardBody));

    // Each removeFromTop takes a band off the card's inner area, stacking the title, the gold
    // caption and the mode's line below one another.
    auto inner = cardBounds.reduced (34, 30);
    g.setColour (juce::Colour (palette::text));
    g.setFont (logoFont (30.0f, true).withExtraKerningFactor (0.08f));
    g.drawText ("VESK", inner.removeFromTop (36), juce::Justification::centred, false);
    g.setColour (juce::Colour (palette::gold));
    g.setFont (uiFont (10.0f, true).withExtraKerningFactor (captionKerning));
    g.drawText ("AURALYND", inner.removeFromTop (18), juce::Justification::centred, false);
    inner.removeFromTop (6);
    g.setColour (juce::Colour (palette::muted));
    g.setFont (uiFont (13.0f, false));
    g.drawText (registerMode ? "Create your account to start building." : "Sign in to keep building.", inner.removeFromTop (20),
                juce::Justification::centred, false);

    g.setColour (juce::Colour (palette::dimText));
    g.setFont (uiFont (9.5f, true).withExtraKerningFactor (captionKerning));
    const auto caption = [&] (const juce::TextEditor& field, const char* text)
    {
        // The caption sits 16 pixels above its field, 14 tall: a field at y 200 gets its caption
        // at 184 to 198.
        g.drawText (text, field.getBounds().withY (field.getY() - 16).withHeight (14), juce::Justification::centredLeft, false);
    };
    caption (emailEditor, "EMAIL");
    caption (passwordEditor, "PASSWORD");

    if (message.isNotEmpty())
    {
        g.setColour (juce::Colour (palette::red));
        g.setFont (uiFont (12.5f, true));
        // The last argument lets a message too long for its area end in an ellipsis.
        g.drawText (message, messageBounds, juce::Justification::centred, true);
    }
}
} // namespace zvl
