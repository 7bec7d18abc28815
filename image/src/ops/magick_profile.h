#pragma once
// Attaching an ICC profile to a GraphicsMagick image.

#include <Magick++.h>

#include "image/image.h"

namespace Velbrook {
namespace Image {

// Sets `profile` as the image's "ICM" profile.
inline void ApplyProfile(Magick::Image& image, const ICC& profile)
{
    image.profile("ICM", Magick::Blob(profile.GetData(), profile.GetSize()));
}

} // namespace Image
} // namespace Velbrook
