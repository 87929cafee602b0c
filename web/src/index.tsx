import { render } from "solid-js/web";
import "./fonts.css";
import "./styles.css";
import App from "./App";

render(() => <App />, document.getElementById("root")!);
