#pragma once

#include "library/payload.h"
#include "library/thumbnail_store.h"

namespace tessary::library {

// Keeps the picture of every data-URL thumbnail in the payload (frames' and the cover's) and
// points the payload at the kept file instead, so no picture data reaches the database. A
// picture that cannot be kept leaves the frame to its placeholder and the file without a cover.
void keep_payload_thumbnails(const ThumbnailStore& store, Payload& payload);

}  // namespace tessary::library
