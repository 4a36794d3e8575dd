/*
 * Checks messages(book, consultant), which renders the book's current notice once per
 * ConsentMessageKind and wraps each copy in its own lead-in, and the title() labels for those
 * kinds. The expected texts fix the body layout: notice name, short text, a Details paragraph, a
 * reply line built from the accept and decline labels, and a closing version line. These parts are
 * separated by blank lines.
 */
#include "core/consent/consent_messages.h"

#include "tests/support/sample_consent.h"

#include <gtest/gtest.h>

using namespace norvail;

// Expected body for the starter notice, with the placeholder replaced by the trimmed consultant
// name.
static const std::string_view starterBodyForDana
    = "Call assist\n"
      "\n"
      "Norvail helps Dana Reyes run a better call. With your OK, it reads facial cues and tone of "
      "voice on Dana Reyes's computer during this call. Nothing is recorded or saved.\n"
      "\n"
      "Details: With your OK, Norvail reads facial expressions, where someone is looking and tone "
      "of voice during this call, to help Dana Reyes notice how the conversation is going. It "
      "runs only on Dana Reyes's computer. No video, audio or images of you are saved for these "
      "cues. The consent record keeps only your name, your choice, the date and the version of "
      "this notice. You can withdraw at any time by telling Dana Reyes, and reading stops for you "
      "straight away.\n"
      "\n"
      "Reply \"I'm in\" to agree or \"No thanks\" to decline. You can change your mind at any "
      "time.\n"
      "\n"
      "Notice version 1";

TEST(ConsentMessages, StarterNoticeForANamedConsultant)
{
    // The padded name must come out trimmed. The three kinds share one body and differ only in
    // their prefix; the email adds a subject line and a greeting.
    const auto texts = messages(ConsentBook::starter(0), " Dana Reyes ");
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts.at(ConsentMessageKind::booking),
        "Before our call: " + std::string(starterBodyForDana));
    EXPECT_EQ(texts.at(ConsentMessageKind::email),
        "Subject: Call assist for our call\n\nHi,\n\n" + std::string(starterBodyForDana));
    EXPECT_EQ(texts.at(ConsentMessageKind::meetingChat),
        "Quick question before we start. " + std::string(starterBodyForDana));
}

TEST(ConsentMessages, EmptyConsultantNameReadsYourHost)
{
    // An empty consultant name turns each placeholder into your host, and the subject line never
    // holds a placeholder.
    const auto texts = messages(ConsentBook::starter(0), "");
    const std::string& email = texts.at(ConsentMessageKind::email);
    EXPECT_EQ(email.substr(0, email.find('\n')), "Subject: Call assist for our call");
    EXPECT_EQ(email.find("{consultant}"), std::string::npos);
    EXPECT_NE(email.find("Norvail helps your host run a better call."), std::string::npos);
    EXPECT_NE(email.find("by telling your host, and reading stops"), std::string::npos);
}

TEST(ConsentMessages, BuiltFromTheCurrentNotice)
{
    // With no notice in the book there is nothing to render, so the map is empty.
    EXPECT_TRUE(messages(ConsentBook {}, "Dana").empty());

    ConsentBook book = ConsentBook::starter(0);
    ConsentNotice second = test::sampleNotice({ ConsentSignal::voice });
    second.acceptLabel = "OK, {consultant}";
    (void)publish(book, second, false, 1);
    // After a second notice is published, the messages follow it and show version 2. Labels are
    // rendered as well, so the accept label carries the consultant's name.
    const auto texts = messages(book, "Dana");
    EXPECT_EQ(texts.at(ConsentMessageKind::meetingChat),
        "Quick question before we start. Call notice\n\nShort text for Dana.\n\nDetails: "
        "Details.\n\nReply \"OK, Dana\" to agree or \"No\" to decline. You can change your mind "
        "at any time.\n\nNotice version 2");
    // Every kind, not only the meeting chat, ends with the current version line.
    for (const auto& [kind, text] : texts) {
        SCOPED_TRACE(title(kind));
        EXPECT_TRUE(text.ends_with("\n\nNotice version 2"));
    }
    EXPECT_EQ(title(ConsentMessageKind::booking), "Booking or invite");
    EXPECT_EQ(title(ConsentMessageKind::email), "Pre-call email");
    EXPECT_EQ(title(ConsentMessageKind::meetingChat), "Meeting chat");
}
