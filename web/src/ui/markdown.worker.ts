// The worker that parses the pieces of long replies (see `MarkdownTrees`).
import { replyPlugins } from "./markdownPlugins";
import { serveTrees } from "./markdownServe";
import { treeParser } from "./markdownTree";

serveTrees(treeParser(replyPlugins));
