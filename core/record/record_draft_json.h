/*
 * Declares the generic coders for RecordDraft and the three types it nests. Each is defined in
 * record_draft_json.cpp from the field tables.
 */
#pragma once

#include "core/json/json_coding.h"
#include "core/record/record_draft.h"

namespace norvail {

template <> struct JSONCoder<DraftPerson> {
    static DraftPerson decode(const Json& value);
    static Json encode(const DraftPerson& value);
};

template <> struct JSONCoder<DraftNextStep> {
    static DraftNextStep decode(const Json& value);
    static Json encode(const DraftNextStep& value);
};

// Decoding an item also decodes its optional person and nextStep through the two coders above when
// those keys are present.
template <> struct JSONCoder<DraftItem> {
    static DraftItem decode(const Json& value);
    static Json encode(const DraftItem& value);
};

// The whole draft, with its items decoded through DraftItem's coder.
template <> struct JSONCoder<RecordDraft> {
    static RecordDraft decode(const Json& value);
    static Json encode(const RecordDraft& value);
};

} // namespace norvail
