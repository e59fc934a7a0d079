// libvcfilter.so is vcfilter_core linked whole; this file only gives the
// shared library a translation unit of its own.
