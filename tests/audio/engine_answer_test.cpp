/*
 * Checks how an engine's HTTP answer, a body with its content type, is read as a transcript or as
 * an error. Depending on the function, the transcript is the body itself or the `text` of a JSON
 * answer, and an error is reduced to a short message. The tests feed literal answers in and
 * compare the exact text.
 */
#include "audio/engine_answer.hpp"

#include <gtest/gtest.h>

namespace deziv {
namespace {

TEST(EngineAnswer, OnlyPagesAndErrorObjectsAreErrorsAndTranscriptsPassUnchanged) {
  struct Case {
    const char* body;
    const char* type;
    const char* error;  // nullptr: the body is the transcript
  };
  // The body weighs more than the declared type: plain words sent as text/html pass, while an
  // `<HTML>` page sent as text/plain is refused. A page is named by its title if it has one. A
  // JSON body without an error is returned whole, not unpacked.
  for (const Case& c : {
           Case{" Hello world.\n", "text/plain", nullptr},
           Case{"{curly} braces, said the error.", "text/plain", nullptr},
           Case{R"({"text":"Hello"})", "application/json", nullptr},
           Case{"<b> tags</b> spoken", "text/plain; charset=utf-8", nullptr},
           // whisper-server's own plain-text answer, declared as HTML.
           Case{" Hello world.\n", "text/html; charset=utf-8", nullptr},
           Case{"", "text/html; charset=utf-8", nullptr},
           Case{"<b>bold</b> claims", "text/html", nullptr},
           Case{"<HTML><body>Bad gateway</body></HTML>", "text/plain", "an HTML page"},
           Case{"<title>Forbidden</title>", "TEXT/HTML", "Forbidden"},
           Case{R"( {"error": {"code": 3}} )", "", R"({"code":3})"},
       }) {
    auto transcript = transcript_from_answer(HttpAnswer{c.body, c.type});
    if (!c.error) {
      ASSERT_TRUE(transcript.ok()) << c.body << ": " << transcript.error();
      EXPECT_EQ(transcript.value(), c.body);
    } else {
      ASSERT_FALSE(transcript.ok()) << c.body;
      EXPECT_EQ(transcript.error(), std::string("the engine answered an error: ") + c.error);
    }
  }
}

TEST(EngineAnswer, WhatAServerSaysWentWrong) {
  struct Case {
    const char* body;
    const char* type;
    const char* message;
  };
  // A JSON error object gives its `message`, or else its own compact text. Plain text is trimmed
  // and used if it is a single line. An empty message means that nothing fit to show was found.
  for (const Case& c : {
           Case{R"({"error":"model not loaded"})", "application/json", "model not loaded"},
           Case{R"({"error":{"message":"Rate limit reached","type":"x"}})", "application/json",
                "Rate limit reached"},
           Case{R"({"detail":"Not authenticated"})", "application/json", "Not authenticated"},
           Case{R"({"message":"Bad form"})", "", "Bad form"},
           Case{R"({"error":{"code":3}})", "application/json", R"({"code":3})"},
           Case{"<html><head><title>502 Bad Gateway</title></head></html>", "text/html",
                "502 Bad Gateway"},
           Case{"<html><body>nothing to name it</body></html>", "text/html", ""},
           Case{" File Not Found \n", "text/plain", "File Not Found"},
           Case{"line one\nline two", "text/plain", ""},
           Case{"", "", ""},
       }) {
    EXPECT_EQ(server_error_message(HttpAnswer{c.body, c.type}), c.message) << c.body;
  }
  // One plain line, yet 301 characters are too many to quote.
  EXPECT_EQ(server_error_message(HttpAnswer{std::string(301, 'x'), "text/plain"}), "");
}

TEST(EngineAnswer, AnOpenAiAnswerIsItsText) {
  EXPECT_EQ(transcript_from_json_answer(HttpAnswer{R"({"text":" Hello."})", "application/json"})
                .value(),
            " Hello.");
  // Wrong shape, wrong type and text that is not JSON all end in the same message.
  for (const char* body : {R"({"segments":[]})", R"({"text":3})", "Hello.", "[]"}) {
    auto answer = transcript_from_json_answer(HttpAnswer{body, "application/json"});
    ASSERT_FALSE(answer.ok()) << body;
    EXPECT_EQ(answer.error(), "the answer holds no transcript");
  }
  // An error object is recognised before the absent `text` is reported, even with no content type.
  EXPECT_EQ(transcript_from_json_answer(HttpAnswer{R"({"error":"busy"})", ""}).error(),
            "the engine answered an error: busy");
}

}  // namespace
}  // namespace deziv
