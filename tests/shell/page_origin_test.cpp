/*
 * Pins down the rules for the program's own pages: which URIs count as its origin, the content
 * security policy, how a request path becomes a resource path, and which content type a file name
 * gets. Accepted and refused inputs sit in separate lists, so a changed rule shows up as one named
 * input.
 */
#include "lib/page_origin.hpp"

#include <gtest/gtest.h>

namespace deziv {
namespace {

TEST(PageOrigin, AcceptsOnlyTheProgramsOwnOrigin) {
  for (const char* own : {"deziv://app/index.html", "deziv://app/overlay.html?x=1", "deziv://app",
                          "deziv://app/#top"}) {
    EXPECT_TRUE(is_own_page_uri(own)) << own;
  }
  for (const char* foreign :
       {"http://app/index.html", "https://example.com/", "deziv://app.example.com/index.html",
        "deziv://apple/index.html", "deziv://app:8080/index.html", "deziv://app@evil/index.html",
        "deziv://evil/index.html", "about:blank", "file:///etc/passwd", "", "deziv:app/index.html",
        " deziv://app/index.html"}) {
    EXPECT_FALSE(is_own_page_uri(foreign)) << foreign;
  }
  EXPECT_EQ(page_url(kDashboardPage), "deziv://app/index.html");
}

TEST(PageOrigin, PolicyAllowsOnlyTheProgramItself) {
  EXPECT_EQ(content_security_policy(),
            "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
            "img-src 'self' data: blob: deziv:; font-src 'self' data:; "
            "connect-src 'self' deziv:; object-src 'none'; base-uri 'self'; "
            "frame-ancestors 'none'");
}

TEST(PageResourcePath, MapsPlainFileNamesIntoTheAssetFolders) {
  EXPECT_EQ(page_resource_path("/index.html"), "/com/zelvik/voice/ui/index.html");
  EXPECT_EQ(page_resource_path("/bridge.js"), "/com/zelvik/voice/ui/bridge.js");
  EXPECT_EQ(page_resource_path("/icons/128x128@2x.png"), "/com/zelvik/voice/icons/128x128@2x.png");
  // Each of these yields nullopt, not a tidied path: dot segments, empty names, a second folder
  // level below icons, percent escapes, backslashes and a trailing newline.
  for (const char* hostile :
       {"", "/", "index.html", "/../index.html", "/icons/../../etc/passwd", "/..", "/.", "/icons/",
        "/icons/a/b.png", "//index.html", "/%2e%2e/index.html", "/a\\b", "/index.html\n",
        "/ui/index.html/.."}) {
    EXPECT_EQ(page_resource_path(hostile), std::nullopt) << hostile;
  }
}

TEST(PageContentType, NamesTheAssetKinds) {
  EXPECT_EQ(page_content_type("/x/index.html"), "text/html");
  EXPECT_EQ(page_content_type("/x/bridge.js"), "text/javascript");
  EXPECT_EQ(page_content_type("/x/overlay.css"), "text/css");
  EXPECT_EQ(page_content_type("/x/128x128.png"), "image/png");
  EXPECT_EQ(page_content_type("/x/data"), "application/octet-stream");
}

}  // namespace
}  // namespace deziv
