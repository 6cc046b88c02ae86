#ifndef PLUMO_EXPORT_H
#define PLUMO_EXPORT_H

/* Marks the symbols the shared library exports; everything else stays internal. */
#if defined(_WIN32)
#if defined(PLUMO_BUILDING)
#define PLUMO_API __declspec(dllexport)
#else
#define PLUMO_API __declspec(dllimport)
#endif
#else
#define PLUMO_API __attribute__((visibility("default")))
#endif

#endif /* PLUMO_EXPORT_H */
