// Stands where libspng is looked for, under its soname, without any of its functions.
extern "C" int notLibspng() { return 0; }
