import QtTest

// A test case in which any warning fails the test function it comes in: a text key the tables
// lack, a symbol the table lacks, a broken binding, a message of the C++ beneath. A function that
// expects a warning says so first with ignoreWarning.
TestCase {
    function init() {
        failOnWarning(/.?/)
        this.prepare()
    }

    // What a test case does before each of its functions; test cases define this, not init.
    function prepare() {
    }
}
