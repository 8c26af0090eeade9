// The C++ library's own failures, raised without its text-carrying exception classes.
//
// The library reports a failed allocation or an impossible length through these four functions. Its
// versions live in one object file that also defines every standard exception class, and each of those
// carries a reference-counted string of its own: linked statically, that one file brings some 60 KiB of
// string and random-number code into an executable that uses none of it. These definitions take its
// place. A length beyond what memory can hold is reported as what it is, lack of memory; a logic error
// can only come from a broken invariant of the program itself, and ends it.
#include <bits/functexcept.h>

#include <cstdlib>
#include <new>

namespace std {

void __throw_bad_alloc() {
    throw bad_alloc();
}
void __throw_bad_array_new_length() {
    throw bad_array_new_length();
}
void __throw_length_error(const char*) {
    throw bad_alloc();
}
void __throw_logic_error(const char*) {
    abort();
}

} // namespace std
