#include "core/download/record/RecordLoginUrl.h"

#include <gtest/gtest.h>

TEST(RecordLoginUrl, PutsTheLoginInPlaceOfAnyAndTakesItOut) {
    const struct {
        const char* url;
        const char* withLogin;  // of user "u@x" and password "p:w d"
        const char* withoutLogin;
    } cases[] = {
        {"rtsp://host:554/live", "rtsp://u%40x:p%3Aw%20d@host:554/live", "rtsp://host:554/live"},
        {"rtsp://old:pw@host/live", "rtsp://u%40x:p%3Aw%20d@host/live", "rtsp://host/live"},
        // An @ behind the authority is the path's, not a login.
        {"http://host/a@b?c@d", "http://u%40x:p%3Aw%20d@host/a@b?c@d", "http://host/a@b?c@d"},
        {"host/live", "host/live", "host/live"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RecordLoginUrl::withLogin(c.url, "u@x", "p:w d"), c.withLogin) << c.url;
        EXPECT_EQ(RecordLoginUrl::withoutLogin(c.url), c.withoutLogin) << c.url;
    }
}
