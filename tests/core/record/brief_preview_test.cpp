/*
 * Checks that sourceID joins id and revision as brief-id-revision, with revision starting at 1.
 */
#include "core/record/brief_preview.h"

#include <gtest/gtest.h>

using namespace norvail;

TEST(BriefPreview, SourceIdNamesIdAndRevision)
{
    BriefPreview preview;
    preview.id = "note-3fa9";
    EXPECT_EQ(preview.revision, 1);
    EXPECT_EQ(preview.sourceID(), "brief-note-3fa9-1");
    preview.id = "acme-q3";
    preview.revision = 12;
    EXPECT_EQ(preview.sourceID(), "brief-acme-q3-12");
}
