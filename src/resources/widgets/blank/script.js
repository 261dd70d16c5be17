// This script runs every time the panel is opened.
// The page may make network requests with fetch().
// window.lumenfly.plugin(name) returns a promise of an object with a header and a menu: the
// parsed output of a plugin of the plugins row.
console.log("widget loaded");
