/*
 * Shows a component that was laid out for one size at whatever size this holder is given. The
 * component keeps its natural bounds, and an affine transform shrinks it and centres it. It is
 * never enlarged.
 */
#include "app/FittedContent.h"

FittedContent::FittedContent (std::unique_ptr<juce::Component> contentToShow)
    : content (std::move (contentToShow)),
      naturalBounds (content->getLocalBounds())
{
    addAndMakeVisible (*content);
    setSize (naturalBounds.getWidth(), naturalBounds.getHeight());
}

void FittedContent::resized()
{
    // The smaller of the two ratios keeps the proportions, capped at 1. For example, natural
    // 1000×800 in a 600×600 holder gives min(1, 0.6, 0.75) = 0.6.
    scale = juce::jmin (1.0f, (float) getWidth() / (float) naturalBounds.getWidth(),
                        (float) getHeight() / (float) naturalBounds.getHeight());

    // On whole pixels, so that the content's edges stay sharp.
    const auto left = (getWidth() - juce::roundToInt ((float) naturalBounds.getWidth() * scale)) / 2;
    const auto top = (getHeight() - juce::roundToInt ((float) naturalBounds.getHeight() * scale)) / 2;

    // Bounds stay natural so the layout never changes; only the transform below shrinks and
    // offsets it.
    content->setBounds (naturalBounds);
    content->setTransform (scale < 1.0f ? juce::AffineTransform::scale (scale).translated ((float) left, (float) top)
                                        : juce::AffineTransform::translation ((float) left, (float) top));
}
