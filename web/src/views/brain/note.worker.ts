// The worker that parses the pieces of long notes (see `MarkdownTrees`).
import { treeParser } from "../../ui/markdownTree";
import { serveTrees } from "../../ui/markdownServe";
import { notePlugins } from "./noteLinks";

serveTrees(treeParser(notePlugins));
