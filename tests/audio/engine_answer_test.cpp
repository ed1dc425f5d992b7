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

}  // namespace
}  // namespace deziv
