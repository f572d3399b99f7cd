// Makes the next thread starts of this test program fail, as they do when the
// system has no room for another thread.
#pragma once

namespace test {

class RefuseThreadStarts {
public:
    RefuseThreadStarts();
    ~RefuseThreadStarts();
};

} // namespace test
