import { APP_NAME } from "../config";

export default function LoadingScreen() {
  return (
    <div class="loading-screen">
      <div class="loading-content">
        <h1>{APP_NAME}</h1>
        <p>Loading...</p>
      </div>
    </div>
  );
}
