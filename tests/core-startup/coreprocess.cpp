// The core process helper is built into the test-support library; this file
// stays, empty, for the fixtures that still list it here.
