#pragma once
// A service the program asks for what depends on the world outside (the clock, message boxes, the printer
// dialog, other programs), so that tests can put their own in its place.

namespace kv {

template <typename Service>
class Seam {
public:
    // The installed service, else the real one.
    static Service& current() { return *slot(); }
    // Replaces the service (nullptr restores the real one). The caller keeps ownership.
    static void install(Service* service) { slot() = service ? service : &real(); }

private:
    static Service& real()
    {
        static Service service;
        return service;
    }
    static Service*& slot()
    {
        static Service* installed = &real();
        return installed;
    }
};

}  // namespace kv
