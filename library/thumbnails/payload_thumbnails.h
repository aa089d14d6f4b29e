#pragma once

#include <string_view>

#include "library/payload/payload.h"
#include "library/thumbnails/thumbnail_library.h"
#include "library/thumbnails/thumbnail_store.h"

namespace tessary::library {

// Keeps the picture of every data-URL thumbnail in the payload (frames' and the cover's) and
// points the payload at the kept file instead, so no picture data reaches the database. A
// picture that cannot be kept leaves the frame to its placeholder and the file without a cover.
void keep_payload_thumbnails(const ThumbnailStore& store, Payload& payload);

// Leaves in the payload only thumbnails the page may show: kept pictures' addresses, the
// placeholder gradients, web links `fetchable` allows (any https link without a rule), and (when
// no store keeps pictures) image data URLs. Anything else (a style that fetches, another scheme)
// gives the frame its placeholder and the file no cover.
void drop_unshowable_thumbnails(Payload& payload, const WebThumbnailRule& fetchable, bool data_urls_kept_in_rows);

}  // namespace tessary::library
