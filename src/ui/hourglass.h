#pragma once

// Shows the busy pointer over every window for its lifetime. Call restore() before showing a
// message or dialog; the destructor restores it on every other way out.
class Hourglass
{
public:
    Hourglass();
    ~Hourglass();
    Hourglass(const Hourglass &) = delete;
    Hourglass &operator=(const Hourglass &) = delete;

    void restore();

private:
    bool m_shown = true;
};
