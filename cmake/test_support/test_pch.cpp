// The unit that makes the test programs' precompiled header. The program itself has
// no test of its own and is never run.
